// The light client's side of the sync's chain reads (sync_reads.h).
#include "app_core/sync/sync_reads.h"

#include "light/source/light_chain_api.h"
#include "light/source/light_client.h"

namespace solvenby::app_core_detail {

std::unique_ptr<NodeApi> light_sync_api(const std::shared_ptr<LightClient>& client) {
  return std::make_unique<LightChainApi>(client);
}

std::uint64_t light_connections(LightClient& client) {
  // The size of the list as it stands at this call; no count is kept here.
  return client.connected_addresses().size();
}

void light_refresh_status(LightClient& client) {
  (void)client.network_status();
}

// Builds the whole list first and hands it over in one call, in the order given and with
// duplicates kept. An empty `nodes` still makes the call, with an empty list.
void light_use_nodes(LightClient& client,
                     const std::vector<std::pair<std::string, SocketAddress>>& nodes) {
  std::vector<NodeAddress> list;
  for (const auto& [text, address] : nodes) list.push_back(NodeAddress{text, address});
  client.replace_nodes(std::move(list));
}

}  // namespace solvenby::app_core_detail
