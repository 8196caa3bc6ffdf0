/*
 * Reads and writes each coin's switches as a small JSON object. A private record wraps the public
 * settings struct and tells the JSON layer its keys, so the header needs no JSON types. load and
 * save take the file name from the coin's profile, pass the record through settings_file and
 * unwrap or wrap the settings on the way.
 */
#include "app_core/coins/btc_ltc/coin_settings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/settings_file.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

struct BtcRecord {
  BtcSettings s;
  static json::Read<BtcRecord> deserialize(json::Reader& r) {
    // A key left out keeps the member's default: {"enabled":true} loads with keep_in_tray false.
    // The array's size is counted by hand, so a new key needs it raised.
    static constexpr std::array<json::Field<BtcRecord>, 2> kFields{
        json::Field<BtcRecord>{"enabled", json::Absent::Default,
                               [](json::Reader& rr, BtcRecord& o) {
                                 return json::read_value(rr, o.s.enabled);
                               }},
        json::Field<BtcRecord>{"keep_in_tray", json::Absent::Default,
                               [](json::Reader& rr, BtcRecord& o) {
                                 return json::read_value(rr, o.s.keep_in_tray);
                               }},
    };
    return json::read_record(r, "BtcSettings", kFields);
  }
  void serialize(json::Writer& w) const {
    // The keys have to match those in kFields, or a saved setting would not be found on the next
    // load.
    w.begin_object().field("enabled", s.enabled).field("keep_in_tray", s.keep_in_tray).end_object();
  }
};

struct LtcRecord {
  LtcSettings s;
  static json::Read<LtcRecord> deserialize(json::Reader& r) {
    static constexpr std::array<json::Field<LtcRecord>, 1> kFields{
        json::Field<LtcRecord>{"enabled", json::Absent::Default,
                               [](json::Reader& rr, LtcRecord& o) {
                                 return json::read_value(rr, o.s.enabled);
                               }},
    };
    return json::read_record(r, "LtcSettings", kFields);
  }
  void serialize(json::Writer& w) const { w.begin_object().field("enabled", s.enabled).end_object(); }
};

}  // namespace

BtcSettings BtcSettings::load(const std::filesystem::path& wallet_folder) {
  const auto& p = profile_of(TwinCoin::bitcoin);
  auto r = settings_file::load<BtcRecord>(wallet_folder / p.settings_file);
  // The reason for a failed read is dropped here, so the caller can't tell a missing file from a
  // coin that is turned off.
  return r ? r->s : BtcSettings{};
}

MessageOr<void> BtcSettings::save(const std::filesystem::path& wallet_folder, const BtcSettings& settings) {
  const auto& p = profile_of(TwinCoin::bitcoin);
  // The refusal is worded before the write is tried and handed along for settings_file to return
  // if it fails.
  return settings_file::save(wallet_folder / p.settings_file, BtcRecord{settings},
                             save_failed_said(TwinCoin::bitcoin));
}

LtcSettings LtcSettings::load(const std::filesystem::path& wallet_folder) {
  const auto& p = profile_of(TwinCoin::litecoin);
  auto r = settings_file::load<LtcRecord>(wallet_folder / p.settings_file);
  return r ? r->s : LtcSettings{};
}

MessageOr<void> LtcSettings::save(const std::filesystem::path& wallet_folder, const LtcSettings& settings) {
  const auto& p = profile_of(TwinCoin::litecoin);
  return settings_file::save(wallet_folder / p.settings_file, LtcRecord{settings},
                             save_failed_said(TwinCoin::litecoin));
}

}  // namespace solvenby::app
