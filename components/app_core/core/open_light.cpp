// AppCore over the light client (see open_full_node.cpp for why apart).
#include "app_core/core/app_core.h"
#include "app_core/text/error_text.h"
#include "light/light_error.h"
#include "light/source/light_client.h"
#include "light/source/light_ports.h"

namespace solvenby {

namespace {

// The light client and the ports over it, kept alive together (the ports
// hold the client by reference).
struct LightSource {
  explicit LightSource(std::shared_ptr<LightClient> c) : client(std::move(c)), ports(*client) {}
  std::shared_ptr<LightClient> client;
  LightPorts ports;
};

}  // namespace

std::shared_ptr<AppCore> AppCore::open_light(std::shared_ptr<LightClient> client,
                                             const NetworkParams& params,
                                             std::filesystem::path wallet_folder,
                                             const KdfParams& kdf, OutsideServices services,
                                             AppClocks clocks) {
  auto source = std::make_shared<LightSource>(client);
  ChainSource chain{source, source->ports.ports()};
  return create(AppCoreParts{AppMode::light, std::move(chain), &params, std::move(wallet_folder),
                             kdf, std::make_shared<guards::HardwareProbe>(), std::move(services),
                             clocks, nullptr, {}, nullptr, {}, {}, {}, {}});
}

// Here rather than in text/error_text.cpp: only this file of the app core's
// library sees the light client's types.
std::string app::light_error_text(LightError e) {
  return e.message();
}

}  // namespace solvenby
