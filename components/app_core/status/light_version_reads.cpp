// The light client's side of the network version warning (source_reads.h):
// the activation rules' view over the light client's active headers.
#include "app_core/status/source_reads.h"
#include "app_core/status/version_warning.h"
#include "light/source/light_client.h"

namespace solvenby::app_core_detail {
namespace {

// The active chain as the light client holds it; a failed lookup counts as
// unknown.
class LightChainView final : public activation::ChainView {
 public:
  explicit LightChainView(LightClient& client) : client_(client) {}
  std::optional<Hash256> id_at(std::uint64_t height) const override {
    auto id = client_.active_hash_at(height);
    if (!id) return std::nullopt;
    return *id;
  }
  std::optional<std::uint32_t> version_of(const Hash256& id) const override {
    auto record = client_.header(id);
    if (!record || !*record) return std::nullopt;
    return (*record)->header.version;
  }

 private:
  LightClient& client_;
};

}  // namespace

std::optional<std::pair<std::uint64_t, Hash256>> light_active_tip(LightClient& client) {
  auto tip = client.active_tip();
  if (!tip) return std::nullopt;
  return *tip;
}

std::vector<std::uint8_t> light_upgrade_signals(LightClient& client, const NetworkParams& params,
                                                std::uint64_t tip_height) {
  return updates::signalling_blocks(params, tip_height, LightChainView(client));
}

}  // namespace solvenby::app_core_detail
