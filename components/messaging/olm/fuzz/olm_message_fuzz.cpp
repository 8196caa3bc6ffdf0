// Feeds fuzzer bytes to the Olm layer as message bodies from a peer: as a
// pre-key body that may open an inbound session, and as a normal or pre-key
// message to an established session. Nothing may crash, and a body that
// opens a session must be one our pre-key reader takes.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "common/fuzz_check.h"
#include "messaging/olm/account.h"
#include "messaging/olm/prekey.h"
#include "messaging/testing/fixed_random.h"

using namespace solvenby;
using namespace solvenby::messaging;

namespace {

struct Peers {
  olm::Account ours;
  olm::Account theirs;
  olm::Session established;
};

Peers make_peers() {
  const testing::CountingRandom a(1), b(101);
  olm::Account ours = *olm::Account::create(a);
  olm::Account theirs = *olm::Account::create(b);
  (void)ours.generate_one_time_keys(2, a);
  const auto keys = ours.unpublished_one_time_keys();
  olm::Session out = *olm::Session::outbound(theirs, ours.curve25519(), keys.at(0), b);
  const olm::Message first = *out.encrypt(as_bytes("hello"), b);
  olm::Session in = *olm::Session::inbound(ours, theirs.curve25519(), first.body);
  (void)in.decrypt(first);
  return Peers{std::move(ours), std::move(theirs), std::move(in)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peers peers = make_peers();
  FuzzedDataProvider fdp(data, size);
  const std::uint8_t type = fdp.ConsumeIntegralInRange<std::uint8_t>(0, 2);
  const std::vector<std::uint8_t> body = fdp.ConsumeRemainingBytes<std::uint8_t>();

  if (auto session = olm::Session::inbound(peers.ours, peers.theirs.curve25519(), body))
    FUZZ_CHECK(olm::read_prekey(body).has_value());
  // Decrypting advances the session's state only on success, which a
  // fuzzer's bytes never reach without the keys.
  (void)peers.established.decrypt(olm::Message{type, body});
  (void)peers.established.matches_inbound(peers.theirs.curve25519(), body);
  return 0;
}
