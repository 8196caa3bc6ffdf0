/*
 * Brings the connection settings into one normal form, keeps them as JSON in the data folder, and
 * words the approval that a change needs. Both load and save pass through normalize, so what is
 * read back obeys the same rules as what is written. load answers a file it cannot use with
 * default settings instead of an error, while save reports its failures. connection_change_request
 * neither asks nor saves: its caller compares old with new through it, gets the approval when a
 * request comes back, and saves afterwards.
 */
#include "app_core/settings/connection_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "common/files.h"
#include "common/node_address.h"
#include "common/socket_address.h"
#include "common/utf8.h"

namespace solvenby::app {
namespace {

// Far above the largest file normalize lets through; larger reads as damaged.
constexpr std::size_t kMaxFileSize = 64 * 1024;
// How many characters of a refused entry its refusal quotes.
constexpr std::size_t kQuotedChars = 64;

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kWhiteSpace);
  // Blank input has to leave here, since substr would throw with first at npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

// A socket address with a port other than 0, or a host name with a port
// whose last label is not all digits: "300.1.1.1:5" reads as a host name
// but names no machine, and no top-level domain is a number.
bool is_node_address(std::string_view entry) {
  if (entry.empty() || entry.size() > kMaxNodeEntryBytes) return false;
  if (const auto literal = SocketAddress::parse(entry)) return literal->port != 0;
  const auto parts = parse_host_port(entry);
  if (!parts) return false;
  const std::string_view host = parts->host;
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole host is its own last
  // label.
  const std::string_view last = host.substr(host.rfind('.') + 1);
  const bool numeric = std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  // An all-digit last label passes only if literal_node_address still recognises the entry. all_of
  // is true for an empty range, so an empty last label counts as numeric too.
  return !numeric || literal_node_address(entry).has_value();
}

contract::Message refusal(std::string_view entry) {
  std::size_t end = 0;
  // Steps by whole characters, so the cut never splits a multi-byte one; a shorter entry is quoted
  // whole.
  for (std::size_t n = 0; n < kQuotedChars && end < entry.size(); ++n)
    end += utf8::step(entry, end).size;
  return contract::Message::of(
      "refusals.notANodeAddress",
      {entry.substr(0, end)});
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

// Gives the settings with trimmed, distinct nodes in their first-seen order, or refuses them at
// the first bad entry. Normalizing a result again changes nothing, which lets save repeat it on
// settings its caller already normalized.
MessageOr<ConnectionSettings> ConnectionSettings::normalize(ConnectionSettings settings) {
  std::vector<std::string> kept;
  for (const std::string& raw : settings.nodes) {
    const std::string_view entry = trim(raw);
    if (!is_node_address(entry)) return fail(refusal(entry));
    // Compares the exact text after trimming: "a.example:1" and " a.example:1" become one entry,
    // but spellings that differ in case stay two.
    if (std::find(kept.begin(), kept.end(), entry) == kept.end()) kept.emplace_back(entry);
  }
  // Counted after duplicates are dropped, so repeats do not use up the limit.
  if (kept.size() > kMaxNodes)
    return fail(contract::Message::of("refusals.tooManyNodes",
                                      {contract::count_part(kMaxNodes)}));
  if (kept.empty() && settings.mode == ConnectionMode::Light) return fail(contract::Message(kLightNeedsNodeSaid));
  settings.nodes = std::move(kept);
  return settings;
}

json::Read<ConnectionSettings> ConnectionSettings::deserialize(json::Reader& r) {
  using json::Absent;
  using json::field;
  // mode is the one field without Absent::Default; a file lacking any of the others still reads.
  // The names must match those serialize writes.
  static constexpr std::array<json::Field<ConnectionSettings>, 5> kFields{
      field<&ConnectionSettings::mode>("mode"),
      field<&ConnectionSettings::nodes>("nodes", Absent::Default),
      field<&ConnectionSettings::accept_connections>("accept_connections", Absent::Default),
      field<&ConnectionSettings::upnp_off>("upnp_off", Absent::Default),
      field<&ConnectionSettings::count_in_stats>("count_in_stats", Absent::Default),
  };
  return json::read_record(r, "ConnectionSettings", kFields);
}

void ConnectionSettings::serialize(json::Writer& w) const {
  w.begin_object()
      .field("mode", mode)
      .field("nodes", nodes)
      .field("accept_connections", accept_connections)
      .field("upnp_off", upnp_off)
      .field("count_in_stats", count_in_stats)
      .end_object();
}

ConnectionSettings ConnectionSettings::load(const std::filesystem::path& data_folder) {
  const auto bytes = files::read_file(data_folder / kConnectionFile, kMaxFileSize);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto read =
      json::read_whole(text, [](json::Reader& r) { return ConnectionSettings::deserialize(r); });
  if (!read) return {};
  // A file saved before port 0 and numeric host names were refused keeps
  // its other settings; those entries could never be dialled.
  std::erase_if(read->nodes, [](const std::string& node) {
    const std::string_view entry = trim(node);
    const bool older_rule = SocketAddress::parse(entry) || parse_host_port(entry);
    return older_rule && !is_node_address(entry);
  });
  auto normalized = normalize(std::move(*read));
  return normalized ? std::move(*normalized) : ConnectionSettings{};
}

MessageOr<ConnectionSettings> ConnectionSettings::save(
    const ConnectionSettings& settings, const std::filesystem::path& data_folder) {
  // The normalized copy is what gets written and returned, so the caller sees exactly what the
  // next load will give.
  ConnectionSettings normalized = SOLVENBY_TRY(normalize(settings));
  auto text = json::pretty(normalized);
  if (!text) return fail(contract::Message(std::move(text).error().text));
  // The error_code overload reports failure without throwing, and a folder that already exists is
  // no error.
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return fail(contract::Message(kConnectionSaveFailedSaid));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (!files::replace_file(data_folder / kConnectionFile, ByteView(data, text->size())))
    return fail(contract::Message(kConnectionSaveFailedSaid));
  return normalized;
}

// Gives nullopt when the change needs no approval. Nodes are compared as exact text, so both sides
// should be normalized first.
std::optional<ApprovalRequest> connection_change_request(const ConnectionSettings& old_settings,
                                                         const ConnectionSettings& new_settings) {
  const ConnectionSettings& o = old_settings;
  const ConnectionSettings& n = new_settings;
  std::vector<std::string> removed;
  for (const std::string& node : o.nodes)
    if (std::find(n.nodes.begin(), n.nodes.end(), node) == n.nodes.end()) removed.push_back(node);
  // Only switching the statistics on asks; switching them off adds no paragraph.
  const bool stats_on = n.count_in_stats && !o.count_in_stats;

  // Node order counts here: the same nodes rearranged are a change, though none is in removed.
  const bool same = n.accept_connections == o.accept_connections && n.upnp_off == o.upnp_off &&
                    n.mode == o.mode && n.nodes == o.nodes;
  // Returning to a full node with no nodes of its own, connections accepted and UPnP on needs no
  // approval, provided the old mode was full too. Coming from light mode still asks.
  const bool back_to_default = n.accept_connections && !n.upnp_off &&
                               n.mode == ConnectionMode::Full && n.nodes.empty() &&
                               o.mode == ConnectionMode::Full;
  // A removed node asks even on the way back to the default: from full mode with one node to none,
  // back_to_default is true, yet the request is made and names that node.
  const bool full_set = !(same || back_to_default) || !removed.empty();

  std::vector<Phrase> phrases;
  if (full_set) {
    // The paragraphs describe the whole new setup, listing every node and not just the added ones,
    // so the user approves the result and not a difference.
    if (n.mode == ConnectionMode::Light) {
      phrases.emplace_back("desktop.connection.light", std::vector{PhraseValue::of_text(joined(n.nodes, ", "))});
    } else if (!n.nodes.empty()) {
      phrases.emplace_back("desktop.connection.own_and_nodes", std::vector{PhraseValue::of_text(joined(n.nodes, ", "))});
    } else {
      phrases.emplace_back("desktop.connection.own");
    }
    // A light client takes no connections and opens no port, whatever the
    // saved choices for a full node say.
    if (n.accept_connections && n.mode == ConnectionMode::Full) {
      phrases.emplace_back("desktop.connection.open");
      if (!n.upnp_off) {
        phrases.emplace_back("desktop.connection.upnp");
      }
    }
    if (!removed.empty()) {
      phrases.emplace_back("desktop.connection.stop_using", std::vector{PhraseValue::of_text(joined(removed, ", "))});
    }
    phrases.emplace_back("desktop.connection.chosen_only");
  }
  // Independent of full_set: with nothing else changed, this is the request's single paragraph.
  if (stats_on) {
    phrases.emplace_back("desktop.connection.stats");
  }
  if (phrases.empty()) return std::nullopt;
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.connection.title");
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.connection.button");
  word_in_english(request);
  return request;
}

}  // namespace solvenby::app
