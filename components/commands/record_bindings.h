// The argument records of the app core as the argument reader reads them:
// keys, order, and which fields must be given (the rest keep the record's
// defaults).
#pragma once

#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "contract/value_reader.h"

namespace solvenby::contract {

// A specialization must be declared before the first use that would instantiate the template, so
// code that reads this record has to include this header first.
template <>
struct RecordBinding<app::Preferences> {
  // The 9 is the number of entries listed below and has to change with them.
  static constexpr RecordFields<app::Preferences, 9> fields() {
    using P = app::Preferences;
    // Each entry pairs a member with its key as separate text, so renaming the member leaves the
    // key as it was. An object with just "advanced" and "text_size" is enough; the other seven
    // fields then keep their defaults.
    return {"Preferences",
            {field<&P::advanced>("advanced", Given::Required),
             field<&P::text_size>("text_size", Given::Required),
             field<&P::notify_received>("notify_received", Given::Defaulted),
             field<&P::notify_rewards>("notify_rewards", Given::Defaulted),
             field<&P::notify_amounts>("notify_amounts", Given::Defaulted),
             field<&P::notify_chat>("notify_chat", Given::Defaulted),
             field<&P::high_contrast>("high_contrast", Given::Defaulted),
             field<&P::theme>("theme", Given::Defaulted),
             field<&P::chosen>("chosen", Given::Defaulted)}};
  }
};

template <>
struct RecordBinding<app::ConnectionSettings> {
  static constexpr RecordFields<app::ConnectionSettings, 5> fields() {
    using C = app::ConnectionSettings;
    // Only "mode" must be given: an object holding nothing else leaves the node list and the three
    // switches at the record's defaults. The 5 above counts these entries.
    return {"ConnectionSettings",
            {field<&C::mode>("mode", Given::Required),
             field<&C::nodes>("nodes", Given::Defaulted),
             field<&C::accept_connections>("accept_connections", Given::Defaulted),
             field<&C::upnp_off>("upnp_off", Given::Defaulted),
             field<&C::count_in_stats>("count_in_stats", Given::Defaulted)}};
  }
};

}  // namespace solvenby::contract
