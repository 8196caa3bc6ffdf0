// The chat machine's group upkeep: the periodic step over every group, each
// in its own transaction: the admin's roster when it changed (no sooner
// than ten minutes after the last) or still owed, a member's announcement
// when its delivery details changed, the roster brought into line, and a
// joining member's announcement tried again daily.
#include <utility>
#include <vector>

#include "common/checked_math.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/group_ops.h"

namespace solvenby::messaging {

namespace {

using detail::append;
using detail::kRosterSpacing;
using detail::next_epoch;
using detail::send_deferred;

// One day in seconds, between announcements while we wait for the admin to let us in.
constexpr std::uint64_t kJoiningRetry = 86400;

// True once the spacing has passed, and also when since lies in the future, so a clock set back
// does not stall the upkeep. With since 1000 and spacing 600 it is false at 1599 and true at 1600
// or at 900.
bool due(std::uint64_t now, std::uint64_t since, std::uint64_t spacing) {
  return now < since || now >= checked::sat_add(since, spacing);
}

}  // namespace

// Deliveries are gathered per group and joined to the result only after that group's transaction
// succeeded. The flag roster_dirty and the time roster_sent_at serve both roles: for the admin
// they concern the roster to the members, for a member its announcement to the admin.
Result<std::vector<Delivery>, ChatError> ChatMachine::group_tick(std::uint64_t now) {
  std::vector<GroupRecord> all = SOLVENBY_TRY(store_.groups().all_groups());
  const Hash256 self = store_.account().curve25519();
  std::vector<Delivery> out;
  for (GroupRecord& g : all) {
    auto step = store_.transaction([&]() -> Result<std::vector<Delivery>, ChatError> {
      std::vector<Delivery> sent;
      // Our announcement to the admin; false when it could not go now.
      auto announce = [&](const ChatContact& admin) -> Result<bool, ChatError> {
        GroupInboxBody body = SOLVENBY_TRY(store_.groups().inbox_announcement(g, now));
        auto queued = store_.outbox().send(admin.id, body, now);
        if (!queued) {
          // By now g may have been changed while the announcement was built, so callers keep a
          // copy and put it back on false.
          if (send_deferred(queued.error())) return false;
          return fail(std::move(queued).error());
        }
        append(sent, std::move(*queued));
        return true;
      };
      if (g.admin == self) {
        if (g.state == GroupState::Joined && g.roster_dirty &&
            due(now, g.roster_sent_at, kRosterSpacing)) {
          // A new epoch is needed for members to take the roster, as they ignore one equal to
          // their own.
          g.epoch = next_epoch(g.epoch, now);
          g.roster_dirty = false;
          SOLVENBY_TRY(store_.groups().member_delivery(g));
          std::vector<Hash256> to;
          for (const RosterMember& m : g.members)
            if (m.curve != self) to.push_back(m.curve);
          append(sent, SOLVENBY_TRY(store_.groups().notify_group(g, to, now, nullptr)));
          SOLVENBY_TRY(store_.groups().update_group(g));
        } else if (!g.roster_pending.empty()) {
          // Those owed a roster get it under the present epoch, and the old time is put back so
          // that this does not delay the next full one.
          const std::uint64_t before = g.roster_sent_at;
          const std::vector<Hash256> to = g.roster_pending;
          append(sent, SOLVENBY_TRY(store_.groups().notify_group(g, to, now, nullptr)));
          g.roster_sent_at = before;
          SOLVENBY_TRY(store_.groups().update_group(g));
        }
      } else if (g.state == GroupState::Joined && g.roster_dirty) {
        // Without a contact for the admin the flag stays set and a later tick tries again.
        if (const auto admin = SOLVENBY_TRY(store_.contacts().contact_by_curve(g.admin))) {
          GroupRecord before = g;
          if (SOLVENBY_TRY(announce(*admin))) {
            g.roster_dirty = false;
            g.roster_sent_at = now;
            SOLVENBY_TRY(store_.groups().update_group(g));
          } else {
            g = std::move(before);
          }
        }
      }
      // Runs on every tick for a joined group, changed or not, and after the sends above so that
      // it sees the record they left.
      if (g.state == GroupState::Joined)
        append(sent, SOLVENBY_TRY(apply_roster(g, now)));
      // Zero means no announcement has gone out yet, so the first goes at once. A deferred one
      // leaves the time untouched and is tried again at the next tick, not a day later.
      if (g.state == GroupState::Joining && g.admin != self &&
          (g.roster_sent_at == 0 || due(now, g.roster_sent_at, kJoiningRetry))) {
        if (const auto admin = SOLVENBY_TRY(store_.contacts().contact_by_curve(g.admin))) {
          GroupRecord before = g;
          if (SOLVENBY_TRY(announce(*admin))) {
            g.roster_sent_at = now;
            SOLVENBY_TRY(store_.groups().update_group(g));
          } else {
            g = std::move(before);
          }
        }
      }
      return sent;
    });
    if (!step) return fail(std::move(step).error());
    append(out, std::move(*step));
  }
  return out;
}

}  // namespace solvenby::messaging
