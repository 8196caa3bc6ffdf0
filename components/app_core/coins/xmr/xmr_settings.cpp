/*
 * Maps the settings to and from JSON through two wrapper records, with the start's record nested
 * in that of the settings. Each record holds its reading table and its writer side by side, and a
 * key has to keep the same name and form in both to survive a save and a load. Loading never
 * reports a failure, while saving does.
 */
#include "app_core/coins/xmr/xmr_settings.h"

#include <array>

#include "app_core/coins/settings_file.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

struct StartRecord {
  XmrStart s;
  static json::Read<StartRecord> deserialize(json::Reader& r) {
    using F = json::Field<StartRecord>;
    // A text without "reset" still loads and leaves it false; the other three keys must be there,
    // or the start is unusable.
    static constexpr std::array<F, 4> kFields{
        F{"address", json::Absent::Required,
          [](json::Reader& rr, StartRecord& o) { return json::read_value(rr, o.s.address); }},
        F{"height", json::Absent::Required,
          [](json::Reader& rr, StartRecord& o) { return json::read_value(rr, o.s.height); }},
        F{"chosen", json::Absent::Required,
          [](json::Reader& rr, StartRecord& o) { return json::read_value(rr, o.s.chosen); }},
        F{"reset", json::Absent::Default,
          [](json::Reader& rr, StartRecord& o) { return json::read_value(rr, o.s.reset); }},
    };
    return json::read_record(r, "XmrStart", kFields);
  }
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("address", s.address)
        .field("height", s.height)
        .field("chosen", s.chosen)
        .field("reset", s.reset)
        .end_object();
  }
};

struct SettingsRecord {
  XmrSettings s;
  static json::Read<SettingsRecord> deserialize(json::Reader& r) {
    using F = json::Field<SettingsRecord>;
    static constexpr std::array<F, 2> kFields{
        F{"enabled", json::Absent::Default,
          [](json::Reader& rr, SettingsRecord& o) { return json::read_value(rr, o.s.enabled); }},
        F{"start", json::Absent::Default,
          [](json::Reader& rr, SettingsRecord& o) -> json::Status {
            // Read through an optional, so a null start, as serialize writes it, leaves the
            // settings without one, just like a missing key.
            std::optional<StartRecord> start;
            SOLVENBY_TRY(json::read_value(rr, start));
            if (start) o.s.start = std::move(start->s);
            return {};
          }},
    };
    // The own-node keys are unknown here, so they are skipped unread.
    return json::read_record(r, "XmrSettings", kFields);
  }
  void serialize(json::Writer& w) const {
    w.begin_object().field("enabled", s.enabled).key("start");
    if (s.start) {
      StartRecord{*s.start}.serialize(w);
    } else {
      w.null();
    }
    w.key("own_node").null().key("own_node_waiting").null().key("own_node_from").null().end_object();
  }
};

}  // namespace

XmrSettings XmrSettings::load(const std::filesystem::path& wallet_folder) {
  auto r = settings_file::load<SettingsRecord>(wallet_folder / kXmrSettingsFile);
  // A failed load of whatever kind ends in the defaults, so the caller can't tell it from a wallet
  // with nothing set.
  return r ? std::move(r->s) : XmrSettings{};
}

MessageOr<void> XmrSettings::save(const XmrSettings& settings, const std::filesystem::path& wallet_folder) {
  return settings_file::save(wallet_folder / kXmrSettingsFile, SettingsRecord{settings},
                             settings_file::setting_save_failed_said("XMR"));
}

}  // namespace solvenby::app
