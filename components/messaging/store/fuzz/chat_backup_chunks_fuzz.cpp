// Feeds fuzzer bytes to the backup chunk readers, as a list of chunks
// fetched from relays (some of them real chunks of two backups, changed
// here and there) and as a container to cut. Nothing may crash; every
// joined backup is complete and, cut again under its id, joins back to
// the same container; opened chunks keep to their limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "common/fuzz_check.h"
#include "messaging/store/backup_chunks.h"

using namespace solvenby;
using namespace solvenby::messaging;

namespace {

const BackupKeys& keys() {
  static const BackupKeys k = seal::backup_keys(Bytes(64, 0x40));
  return k;
}

const std::vector<Bytes>& real_chunks() {
  static const std::vector<Bytes> chunks = [] {
    std::vector<Bytes> out;
    for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{2}}) {
      backup::BackupId id{};
      id.fill(b);
      const auto made = backup::split_chunks(Bytes(20000 * b, b), id, keys().chunk.view());
      if (!made) std::abort();
      out.insert(out.end(), made->begin(), made->end());
    }
    return out;
  }();
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  std::vector<Bytes> fetched;
  while (fdp.remaining_bytes() > 0 && fetched.size() < 64) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(0, 16500);
        fetched.push_back(fdp.ConsumeBytes<std::uint8_t>(n));
        break;
      }
      case 1:
        fetched.push_back(real_chunks()[fdp.ConsumeIntegralInRange<std::size_t>(0, real_chunks().size() - 1)]);
        break;
      default: {
        Bytes c = real_chunks()[fdp.ConsumeIntegralInRange<std::size_t>(0, real_chunks().size() - 1)];
        c[fdp.ConsumeIntegralInRange<std::size_t>(0, c.size() - 1)] ^= fdp.ConsumeIntegral<std::uint8_t>();
        fetched.push_back(std::move(c));
      }
    }
  }
  for (const Bytes& c : fetched) {
    const auto opened = backup::open_chunk(c, keys().chunk.view());
    if (!opened) continue;
    FUZZ_CHECK(opened->index < opened->count && opened->count <= backup::kMaxChunks);
    FUZZ_CHECK(!opened->data.empty() && opened->data.size() <= backup::kChunkData);
    FUZZ_CHECK(backup::open_chunk_ref(c, keys().chunk.view()) == opened->id);
  }
  const auto joined = backup::join_chunks(fetched, keys().chunk.view());
  FUZZ_CHECK(joined.size() <= backup::kMaxBackupIds);
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (i > 0) FUZZ_CHECK(joined[i - 1].id < joined[i].id);
    auto again = backup::split_chunks(joined[i].container, joined[i].id, keys().chunk.view());
    FUZZ_CHECK(again.has_value());
    const auto back = backup::join_chunks(*again, keys().chunk.view());
    FUZZ_CHECK(back.size() == 1 && back[0].container == joined[i].container);
  }
  (void)backup::read_backups(keys(), fetched);
  return 0;
}
