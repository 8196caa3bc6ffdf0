// Feeds arbitrary bytes to the finality, service-node and delegation record
// decoders. Any value that
// decodes must re-encode to exactly the bytes it was read from; decoded
// evidence goes through the context-free checks, and decoded keys and
// signatures through the BLS point checks, which must refuse rather than
// crash on any bytes.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/finality/finality_data.h"
#include "consensus/stake/delegation_records.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  const NetworkParams& params = NetworkParams::of(Network::mainnet);

  fuzz::check_round_trip(in, AttestationData::decode,
                         [](const AttestationData& d, codec::Writer& w) { d.encode(w); });
  fuzz::check_round_trip(in, Attestation::decode, [&](const Attestation& a, codec::Writer& w) {
    a.encode(w);
    (void)ffg::check_attestations(std::span(&a, 1), {}, 0, params);
    (void)bls::signature_is_valid(a.signature);
  });
  fuzz::check_round_trip(in, IndexedVote::decode,
                         [](const IndexedVote& v, codec::Writer& w) { v.encode(w); });
  fuzz::check_round_trip(in, InlineProof::decode, [](const InlineProof& p, codec::Writer& w) {
    p.encode(w);
    (void)bls::key_is_valid(p.key);
    (void)bls::signature_is_valid(p.proof);
  });
  fuzz::check_round_trip(in, Evidence::decode, [&](const Evidence& e, codec::Writer& w) {
    e.encode(w);
    (void)ffg::check_attestations({}, std::span(&e, 1), 0, params);
    (void)ffg::evidence_hash(std::span(&e, 1));
  });
  fuzz::check_round_trip(in, NodeRecord::decode,
                         [](const NodeRecord& n, codec::Writer& w) { n.encode(w); });
  fuzz::check_round_trip(in, codec::read_list_delegation_items,
                         [](const std::vector<DelegationItem>& items, codec::Writer& w) {
                           DelegationList{items}.encode(w);
                         });
  // The same bytes as the data of each record-carrying extension entry.
  for (std::uint32_t type : {delegation::kNodeRecordType, delegation::kDelegationListType}) {
    Transaction tx;
    tx.version = 3;
    tx.inputs.push_back(TxInput{});
    tx.extensions.push_back(ExtensionEntry{type, Bytes(in.begin(), in.end())});
    auto records = delegation::records_of_tx(tx);
    if (records) {
      for (const auto& rec : *records) {
        if (const NodeRecord* n = std::get_if<NodeRecord>(&rec)) {
          (void)delegation::verify_record_signature(
              n->node_key, delegation::service_node_record_hash(*n, params.magic, OutPoint{}),
              n->signature);
        }
      }
    }
  }
  return 0;
}
