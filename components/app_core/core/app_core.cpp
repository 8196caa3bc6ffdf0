/*
 * Builds the wallet's services in the order they depend on one another and links them with
 * callbacks. Services that need only earlier ones are made in the constructor's initialiser list,
 * and the rest, starting with the settings, in its body. Where a service must reach one built
 * later, it gets a lambda that looks the service up through the core when it is called, so none of
 * these lambdas may run before the constructor has finished. The session is also given lists of
 * named steps, one for each stage of a wallet opening, unlocking and locking. The unlocking step
 * hands its results to two later steps through a shared record.
 */
#include "app_core/core/app_core.h"

#include <cassert>

#include "app_core/sends/sends_part.h"
#include "app_core/text/said.h"
#include "http/http_client.h"
#include "sol/transfer.h"

namespace solvenby {

namespace {
// The checks the core was given, with the coins' own defaults where none
// was given: the Solana signature-text check from the Solana client, and
// the Ethereum lookup asking the Ethereum state's servers (none while it is
// closed).
app::CoinChecks with_coin_defaults(app::CoinChecks checks, AppCore& core) {
  // Only an empty check is filled in; one the caller supplied is kept, which lets a caller replace
  // either check without the other.
  if (!checks.sol_signature_text)
    checks.sol_signature_text = [](std::string_view t) { return sol::is_signature_text(t); };
  if (!checks.eth_transaction_known) {
    // The core is still being constructed when this lambda is made, and its coins do not exist
    // yet. It therefore keeps only a reference to the core and asks for the Ethereum state at each
    // call, so whether that state is open is decided then and not here.
    checks.eth_transaction_known = [&core](const Hash256& hash) {
      return core.coins().ethereum().transaction_known(hash.bytes);
    };
  }
  return checks;
}

// What each service does as the session's wallet comes and goes, in the
// order it is done (session/session_subscribers.h).
app::SessionSubscribers session_subscribers(AppCore& core) {
  // What the unlock's resubmits left to do once the wallet is in.
  auto resubmitted = std::make_shared<app::Sends::Resubmitted>();
  app::SessionSubscribers s;
  // The wallet is passed in by the event because the session does not yet hold it as open, so what
  // the resubmits could not finish is parked in the shared record for the unlocked steps. The
  // assignment replaces the whole record, so leftovers of an unlock that went no further are not
  // mixed into this one.
  s.unlocking = {
      {"sends: payments left sending are submitted again",
       [&core, resubmitted](const app::WalletUnlocking& e) {
         *resubmitted = core.sends().resubmit_sending(e.wallet);
       }},
  };
  s.opening = {
      {"chat: the wallet's chat opens",
       [&core](const app::WalletOpening& e) { core.chat().open_chat(e.wallet, e.is_new); }},
      // A wallet made just now has none of another's notices.
      {"settings: a new wallet drops the notices held back over a lock",
       [&core](const app::WalletOpening& e) {
         // For a wallet that is not new the held notices stay where they are, and the first
         // unlocked step brings them back.
         if (e.is_new) core.settings().drop_held_notices();
       }},
  };
  // The swap book goes first: an open swap of a coin keeps that coin
  // available for the openings after it. The coin wallets open after every
  // opening, Bitcoin first.
  s.opened = {
      {"swaps: the swap book loads",
       [&core](const app::WalletOpened&) { core.swaps().reload_swap_records(); }},
      {"coins: Bitcoin opens",
       [&core](const app::WalletOpened& e) {
         // Bitcoin and Litecoin are told whether the wallet was created just now; the other three
         // coins open without that argument.
         core.coins().twins().open(app::TwinCoin::bitcoin, e.created);
       }},
      {"coins: Litecoin opens",
       [&core](const app::WalletOpened& e) {
         core.coins().twins().open(app::TwinCoin::litecoin, e.created);
       }},
      {"coins: Monero opens", [&core](const app::WalletOpened&) { core.coins().monero().open(); }},
      {"coins: Solana opens", [&core](const app::WalletOpened&) { core.coins().solana().open(); }},
      {"coins: Ethereum opens",
       [&core](const app::WalletOpened&) { core.coins().ethereum().open(); }},
  };
  // These steps rely on the opened steps having run: a refusal can be noted on an offer only once
  // the swap book is loaded. The two that read the shared record take different fields of it, so
  // neither empties what the other needs.
  s.unlocked = {
      {"settings: the notices held back over the lock come back",
       [&core](const app::WalletUnlocked&) { core.settings().bring_back_held_notices(); }},
      {"sends: payments still to record are kept",
       [&core, resubmitted](const app::WalletUnlocked&) {
         // The exchange leaves an empty list behind, so the same payments cannot be added to the
         // wallet a second time by a later unlock.
         std::vector<UnrecordedPayment> unrecorded = std::exchange(resubmitted->unrecorded, {});
         if (unrecorded.empty()) return;
         (void)core.session().with_open<app::SendsPart>([&](Wallet&, app::SendsPart& sends) {
           // The payments are added after those the wallet already lists as unrecorded, which stay
           // in place.
           for (UnrecordedPayment& u : unrecorded) sends.unrecorded.push_back(std::move(u));
         });
       }},
      // A refused posting fee is told on its offer, now that the book is in.
      {"swaps: refused posting fees are told on their offers",
       [&core, resubmitted](const app::WalletUnlocked&) {
         // The exchanged map or list is a temporary that lives until the loop ends, and the shared
         // record is already empty while the offers are being updated.
         for (const auto& [txid, why] : std::exchange(resubmitted->refused, {}))
           core.swaps().note_refused_payment(txid, why);
       }},
  };
  // A prepared coin payment never sent gives its place under the dollar
  // limits back while the wallet is still open.
  s.locking = {
      // Mining pays the wallet's address: it ends with the wallet.
      {"mining: the miner stops",
       [&core](const app::WalletLocking&) { core.mining().miner_stop(); }},
      {"staking: the helper node on this computer stops",
       [&core](const app::WalletLocking&) {
         ports::VotePort* votes = core.chain_source().votes();
         // A chain source may have no vote port, hence the null test. The status test keeps the
         // stop and its log line to the case where a helper is there to stop.
         if (votes != nullptr && votes->helper_status()) {
           votes->stop_helper();
           core.app_log().push("Helper node stopped on this computer");
         }
       }},
      {"chat: the chat's generation moves on",
       [&core](const app::WalletLocking&) { core.chat().raise_generation(); }},
      {"coins: a prepared Bitcoin payment gives its hold back",
       [&core](const app::WalletLocking&) {
         core.coins().payments().cancel_send(app::TwinCoin::bitcoin);
       }},
      {"coins: a prepared Litecoin payment gives its hold back",
       [&core](const app::WalletLocking&) {
         core.coins().payments().cancel_send(app::TwinCoin::litecoin);
       }},
      {"coins: a prepared Ethereum payment gives its hold back",
       [&core](const app::WalletLocking&) { core.coins().ethereum().give_back_prepared(); }},
      {"coins: a prepared Monero payment gives its hold back",
       [&core](const app::WalletLocking&) { core.coins().monero().give_back_prepared(); }},
      {"coins: a prepared Solana payment gives its hold back",
       [&core](const app::WalletLocking&) { core.coins().solana().give_back_prepared(); }},
  };
  // The chat's file takes a new generation, recorded in the wallet while
  // it is still open.
  s.taken_out = {
      {"chat: the chat's file takes a new generation",
       [&core](const app::WalletTakenOut& e) { core.chat().drop(e.wallet); }},
  };
  // The log is emptied after the chat, the coin wallets and the swap book have closed, so lines
  // pushed up to then go with it. A step added after it that logs something would leave that line
  // behind in a locked app.
  s.locked = {
      {"chat: the chat closes", [&core](const app::WalletLocked&) { core.chat().close(); }},
      {"settings: the notices are emptied",
       [&core](const app::WalletLocked&) { core.settings().clear_notices(); }},
      {"coins: the coin wallets close",
       [&core](const app::WalletLocked&) { core.coins().close_all(); }},
      {"swaps: the swap book closes", [&core](const app::WalletLocked&) { core.swaps().close(); }},
      {"activity log: emptied", [&core](const app::WalletLocked&) { core.app_log().clear(); }},
      {"sync: the sync session is forgotten",
       [&core](const app::WalletLocked&) { core.chain_sync().forget_sync_session(); }},
  };
  // The session is built before the settings, so it gets this function instead of a reference. The
  // list of recorded notices that the settings return is dropped here.
  s.record_notices = [&core](std::vector<NewNotice> notices) {
    core.settings().record_notices(std::move(notices));
  };
  // Needs nothing from the core, so it captures nothing. It passes the path and label on and turns
  // a failure's error into the message type the session expects.
  s.set_aside_store = [](const std::filesystem::path& path,
                          std::string_view label) -> MessageOr<std::filesystem::path> {
    auto moved = app::coin_store::set_aside(path, label);
    if (!moved) return fail(contract::Message(std::move(moved).error()));
    return std::move(*moved);
  };
  return s;
}

// The source with its kind as the opener published it.
ChainSource published(ChainSource chain, AppMode kind) {
  // The mode overrides whatever kind the source carried, so the two cannot disagree in the
  // context.
  chain.kind = kind;
  return chain;
}
}  // namespace

// The tag type is private to the class, so outside code cannot name it, while the constructor
// itself stays public because std::make_shared has to call it.
std::shared_ptr<AppCore> AppCore::create(AppCoreParts parts) {
  return std::make_shared<AppCore>(Tag{}, std::move(parts));
}

// Members are initialised in the order the header declares them, whatever the order written here.
// Moving a declaration can therefore hand a service a reference to something not yet built, for
// example the activity before the session it dereferences. Each field of the parts is moved out at
// one place, so it must not be read again afterwards.
AppCore::AppCore(Tag, AppCoreParts parts)
    : context_(
          AppContext::Parts{.chain = published(std::move(parts.chain), parts.mode),
                            .params = parts.params,
                            .wallet_folder = std::move(parts.wallet_folder),
                            .kdf = parts.kdf,
                            .machine_monitor = std::move(parts.machine_monitor),
                            .services = std::move(parts.services),
                            .http = std::move(parts.http),
                            .coin_checks = with_coin_defaults(std::move(parts.coin_checks), *this),
                            .clocks = parts.clocks}),
      session_(std::make_unique<app::WalletSession>(context_, session_subscribers(*this))),
      activity_(std::make_unique<app::Activity>(context_, *session_,
                                                activity_peers())),
      addresses_(std::make_unique<app::Addresses>(context_, *session_, *activity_)),
      coins_(context_, *session_,
             [this](std::vector<app::CoinNotice> notices) {
               // The phrase may be absent; the English text is handed over in either case.
               const auto message = [](std::string english, std::optional<Phrase> said) {
                 return app::worded_message(said, std::move(english));
               };
               std::vector<Notice> recorded;
               for (auto& n : notices) {
                 NewNotice said{message(std::move(n.title), std::move(n.title_phrase)), NoticeKind::security,
                                message(std::move(n.body), std::move(n.body_phrase))};
                 // Notices are recorded one at a time because each chooses its own way of being
                 // kept. With three notices of which only the second is until_read, the calls are
                 // record_notices, record_notices_until_read, record_notices, and the results are
                 // joined in that same order.
                 std::vector<Notice> one = n.until_read ? settings().record_notices_until_read({std::move(said)})
                                                        : settings().record_notices({std::move(said)});
                 for (Notice& r : one) recorded.push_back(std::move(r));
               }
               return recorded;
             },
             parts.xmr_node_source ? std::move(parts.xmr_node_source)
                                   : app::XmrNodeSource(app::public_xmr_nodes),
             std::move(parts.sol_transport),
             parts.eth_transport ? std::move(parts.eth_transport)
                                 : app::EthTransportMaker(app::http_eth_transport)),
      chat_(context_, *session_, *addresses_,
            [this](std::vector<NewNotice> notices) {
              return settings().record_notices(std::move(notices));
            }),
      channels_(*session_, chat_, context_.wall_clock(), context_.params().network,
                chat_sync::LookupSettings{context_.params().network == Network::regtest,
                                          context_.params().magic}),
      market_(context_.network() != 0, context_.wall_clock()),
      mining_(std::make_unique<app::Mining>(context_, *session_,
                                            mining_peers(),
                                            std::move(parts.mining), std::move(parts.gpu_heat))),
      chain_sync_(std::make_unique<app::ChainSync>(
          context_, *session_,
          app::SyncHooks{.after_pass = [this](Wallet& w) { sends().tell_failed_sends(w); },
                         .cast_votes = [this]() -> MessageOr<void> {
                           // A failure of the block votes ends the step with that error, so
                           // finality votes are signed only after the block votes succeeded.
                           if (auto votes = staking().cast_block_votes(); !votes) return votes;
                           return staking().sign_finality_votes();
                         },
                         .miner_pause_state = [this] { return mining().miner_pause_state(); }})),
      status_(std::make_unique<app::Status>(context_, *session_, *chain_sync_, [this] {
        // The result has two layers, a failure outside and an absent list inside. Either one gives
        // the status an empty list, so it needs no error case of its own.
        auto targets = chat().published_relay_targets();
        return targets && *targets ? std::move(**targets)
                                   : std::vector<std::pair<std::string, std::optional<Hash256>>>();
      })) {
  auto loaded = updates::load_state(context_.wallet_folder(), context_.params().network,
                                    context_.services(), context_.wall_clock().unix_seconds());
  // The settings come first in the body because the sends, swaps, staking and updates below
  // dereference this pointer.
  settings_ =
      std::make_unique<app::Settings>(context_, *session_, settings_peers());
  // Staking is built later and itself takes a reference to the sends, so the sends can reach it
  // only through callbacks. They look staking up when called, by which time it must exist.
  sends_ = std::make_unique<app::Sends>(
      context_, *session_, *chain_sync_, *status_, *settings_,
      app::Sends::Above{
          .save_helper_file_of = [this](app::StakingPart& steps, const Hash256& txid)
              -> std::optional<std::string> { return staking().save_helper_file_of(steps, txid); },
          .record_delegation_change =
              [this](const Transaction& tx, const std::optional<PublicKey>& helper) {
                staking().record_delegation_change(tx, helper);
              },
          .with_coin_histories =
              [this](const std::function<void(std::span<const CoinHistory* const>)>& f) {
                coins().twins().with_coin_histories(f);
              },
          .chat_payment_requests = [this] { return chat().payment_request_addresses(); }});
  // The swaps reach the settings and the sends, so they are made once both are built.
  swaps_ = std::make_unique<app::Swaps>(context_, app::SwapsPeers{.session = *session_,
                                                                   .twins = coins_.twins(),
                                                                   .coin_payments = coins_.payments(),
                                                                   .chat = chat_,
                                                                   .sends = *sends_,
                                                                   .status = *status_,
                                                                   .settings = *settings_});
  // The runner holds a reference to the swaps, so it cannot be one of their constructor arguments
  // and is set right after they are built.
  swaps_->set_coin_legs(
      std::make_shared<swaps::CoinLegsRunner>(context_, *session_, coins_, *status_, *swaps_));
  inheritance_ = std::make_unique<app::Inheritance>(context_, *session_, *sends_);
  // Needs the sends, status and settings to exist already, as each is dereferenced here.
  staking_ = std::make_unique<app::Staking>(context_, *session_, *sends_, *status_, *settings_,
                                            context_.chain().stake_chain);
  prices_ = std::make_unique<app::PricesAndPools>(context_, *session_,
                                                  prices_peers());
  // Takes the loaded file by move, so the state read at the top of the body is not to be used
  // after this.
  updates_ =
      std::make_unique<app::Updates>(context_, *session_, *settings_,
                                     updates_peers(), std::move(loaded.file));
}

// Every slot not named in a case is taken to be a coin and asked of the coins. A new slot that is
// not a coin needs its own case, and the default keeps the compiler from warning that it is
// missing.
bool AppCore::slot_filled(FeatureSlot slot) const {
  switch (slot) {
    case FeatureSlot::chat:
      return chat_.filled();
    case FeatureSlot::swap_book:
      return swaps_->book_filled();
    case FeatureSlot::board:
      return swaps_->board_filled();
    case FeatureSlot::market:
      return market_.filled();
    default:
      return coins_.on(slot);
  }
}

}  // namespace solvenby
