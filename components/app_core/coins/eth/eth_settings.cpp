/*
 * Loads and saves the ETH switch as a one-field JSON record. SettingsRecord wraps EthSettings for
 * both directions, so a new setting needs an entry in kFields and a field in serialize, under the
 * same name.
 */
#include "app_core/coins/eth/eth_settings.h"

#include <array>

#include "app_core/coins/settings_file.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

struct SettingsRecord {
  EthSettings s;
  static json::Read<SettingsRecord> deserialize(json::Reader& r) {
    using F = json::Field<SettingsRecord>;
    static constexpr std::array<F, 1> kFields{
        F{"enabled", json::Absent::Required,
          [](json::Reader& rr, SettingsRecord& o) { return json::read_value(rr, o.s.enabled); }},
    };
    return json::read_record(r, "EthSettings", kFields);
  }
  void serialize(json::Writer& w) const { w.begin_object().field("enabled", s.enabled).end_object(); }
};

}  // namespace

EthSettings EthSettings::load(const std::filesystem::path& wallet_folder) {
  auto r = settings_file::load<SettingsRecord>(wallet_folder / kEthSettingsFile);
  // A read that fails for whatever reason gives a default EthSettings, so callers see a damaged
  // file as switched off.
  return r ? r->s : EthSettings{};
}

MessageOr<void> EthSettings::save(const std::filesystem::path& wallet_folder, const EthSettings& settings) {
  return settings_file::save(wallet_folder / kEthSettingsFile, SettingsRecord{settings},
                             settings_file::setting_save_failed_said("ETH"));
}

}  // namespace solvenby::app
