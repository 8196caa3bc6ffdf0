// Holds our scrypt core to OpenSSL's on arbitrary inputs. The first byte
// says how many inputs (1 to 9, so that groups are full and partial) and
// the rest is cut into that many pieces of pseudo-random lengths; every
// kernel the processor has must give OpenSSL's hash of every piece, in
// every lane. Inputs are kept short so that a run tries many of them.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/fuzz_check.h"
#include "pow_algos/scrypt_hash.h"

using namespace solvenby;
using pow_algos::ScryptKernel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::size_t count = 1 + data[0] % 9;
  ByteView rest(data + 1, size - 1);
  std::vector<ByteView> inputs;
  for (std::size_t i = 0; i < count; ++i) {
    // Lengths from the byte at the cut, so pieces differ in length too.
    std::size_t len = rest.size();
    if (i + 1 < count) len = rest.empty() ? 0 : std::min<std::size_t>(rest[0], rest.size());
    inputs.push_back(rest.first(len));
    rest = rest.subspan(len);
  }

  std::vector<Hash256> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    static constexpr unsigned char kEmpty = 0;
    const unsigned char* p = inputs[i].empty() ? &kEmpty : inputs[i].data();
    FUZZ_CHECK(EVP_PBE_scrypt(reinterpret_cast<const char*>(p), inputs[i].size(), p,
                              inputs[i].size(), 1024, 1, 1, 0, expected[i].bytes.data(), 32) == 1);
  }
  for (ScryptKernel k : {ScryptKernel::sse2, ScryptKernel::avx2}) {
    if (!pow_algos::scrypt_kernel_available(k)) continue;
    std::vector<Hash256> out(count);
    pow_algos::scrypt_hashes_with(k, inputs, out);
    for (std::size_t i = 0; i < count; ++i) FUZZ_CHECK(out[i] == expected[i]);
  }
  std::vector<Hash256> out(count);
  pow_algos::scrypt_hashes(inputs, out);
  FUZZ_CHECK(out == expected);
  FUZZ_CHECK(pow_algos::scrypt_hash(inputs[0]) == expected[0]);
  return 0;
}
