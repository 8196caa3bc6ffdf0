// A scripted Solana JSON-RPC server for the program's end-to-end tests: a
// small ledger on loopback answering the wallet's reads (balances, the
// rent minimum, blockhashes, signature lists and transactions, signature
// states) and taking its transfers into a pool until told to confirm them,
// with a few lines on standard input to steer it.
//
//   solvenby_test_sol_rpc
//
// It first prints "rpc <url>". Lines it reads, one answer each:
//   pay <address> <lamports>  a transfer from a funded account of its own
//                             to the address, confirmed in a new slot
//                                                   -> "paid <signature> <slot>"
//   pool                      the transfers sent to it, not yet confirmed,
//                             oldest first          -> "pool[ <signature>]..."
//   confirm                   the pool confirmed in a new slot
//                                                   -> "confirmed <count> <slot>"
//   forget                    the pool dropped, as a restarted node would
//                                                   -> "forgot <count>"
//   balance <address>         the account's lamports -> "balance <lamports>"
//   sent <signature>          how often the transfer was handed to it
//                                                   -> "sent <count>"
//   account                   a new ordinary account (a key on the curve)
//                             of nobody's, empty    -> "account <address>"
// A line it can't do is answered "error <reason>". It ends when its input
// closes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/base58.h"
#include "common/base64.h"
#include "common/mutex.h"
#include "common/secret.h"
#include "sol/address.h"
#include "sol/keys.h"
#include "sol/testing/scripted_rpc_server.h"
#include "sol/transfer.h"

namespace {

using namespace solvenby;
using nlohmann::json;

// Plays one Solana server over an in-memory ledger: transfers sent by a client wait in a pool, and
// commands on standard input move them into blocks. The server's thread enters through answer
// while main's thread steers the same Ledger, so the public methods lock mu_ and the private
// helpers expect it held. A sent transfer goes from take to pool_, then through land to landed_
// when confirm runs; pay goes straight to land. Status, history and transaction answers are built
// from these lists.
constexpr std::uint64_t kFee = 5'000;
// Reported to clients and not enforced: take admits a transfer that leaves its sender below this
// amount.
constexpr std::uint64_t kRentMinimum = 890'880;
constexpr std::uint64_t kFaucetFunds = 1'000'000ull * 1'000'000'000ull;
const std::string kSystem = "11111111111111111111111111111111";

// One transfer the ledger took in a block.
struct Landed {
  std::string signature;
  std::uint64_t slot = 0;
  std::uint64_t time = 0;
  std::string from, to;
  std::uint64_t lamports = 0;
  // Balances just before the transfer; transaction works out the balances after it from these two.
  std::uint64_t from_before = 0, to_before = 0;
};

// A transfer handed to it and waiting for a block.
struct Pooled {
  std::string signature;
  std::string from, to;
  std::uint64_t lamports = 0;
};

// Accepts plain digits: "12" gives 12, while an empty word, "-5", "12x" or a number too big for 64
// bits gives nothing, because the parse must succeed and also stop at the end of the text.
std::optional<std::uint64_t> read_count(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// Goes from the highest byte down, each shift making room for the next lower one: 88 13 and six
// zero bytes give 0x1388, which is 5,000. The range is not checked here, so the caller must make
// sure that eight bytes exist from `at`.
std::uint64_t read_u64_le(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The System program's transfer instruction: index 2 in four little-endian bytes, then the
// lamports in eight, low byte first. 5,000 lamports become 02 00 00 00 88 13 and six zero bytes
// before the base58 step.
std::string transfer_data(std::uint64_t lamports) {
  Bytes data{2, 0, 0, 0};
  for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(lamports >> (8 * i)));
  return base58::encode(data);
}

class Ledger {
 public:
  // The fixed seed gives the paying account the same address in every run.
  Ledger() : faucet_(sol::keypair_from_secret(Secret(Bytes(32, 0x5f)))->public_key.fmt()) {
    balances_[faucet_] = kFaucetFunds;
  }

  // The lock is held until the reply is built, so a reply can't mix the ledger's state before and
  // after a command from main.
  sol_testing::Reply answer(const json& request) EXCLUDES(mu_) {
    const std::string method = request.value("method", "");
    const json params = request.value("params", json::array());
    MutexLock lock(mu_);
    // The client accepts this made-up hash when it expects none in particular, as long as it
    // differs from the public networks' hashes.
    if (method == "getGenesisHash") return sol_testing::result(base58::encode(Bytes(32, 0x47)));
    if (method == "getMinimumBalanceForRentExemption") return sol_testing::result(kRentMinimum);
    if (method == "getBalance") {
      const std::string who =
          !params.empty() && params[0].is_string() ? params[0].get<std::string>() : "";
      // An address the ledger has never seen has balance 0; it is not an error.
      return sol_testing::result({{"context", {{"slot", slot_}}}, {"value", balance(who)}});
    }
    if (method == "getLatestBlockhash")
      return sol_testing::result(
          {{"context", {{"slot", slot_}}},
           {"value", {{"blockhash", blockhash()}, {"lastValidBlockHeight", slot_ + 150}}}});
    // No blockhash expires here, so a client can't conclude from this answer that a forgotten
    // transfer is dead.
    if (method == "isBlockhashValid")
      return sol_testing::result({{"context", {{"slot", slot_}}}, {"value", true}});
    if (method == "sendTransaction")
      return take(!params.empty() && params[0].is_string() ? params[0] : "");
    if (method == "getSignatureStatuses") {
      // One entry per id asked, in the same order, with null for an unknown one, so the client can
      // match answers to ids by position.
      json value = json::array();
      if (!params.empty() && params[0].is_array())
        for (const json& id : params[0])
          value.push_back(id.is_string() ? status(id.get<std::string>()) : nullptr);
      return sol_testing::result({{"context", {{"slot", slot_}}}, {"value", value}});
    }
    if (method == "getSignaturesForAddress") return signatures(params);
    if (method == "getTransaction") {
      const std::string id =
          !params.empty() && params[0].is_string() ? params[0].get<std::string>() : "";
      // Searches confirmed transfers alone: one still in the pool has a status but gets a null
      // result here, which means not found.
      for (const Landed& l : landed_)
        if (l.signature == id) return sol_testing::result(transaction(l));
      return sol_testing::result(nullptr);
    }
    return sol_testing::error(-32601, "Method not found");
  }

  // Skips the pool and charges no fee. The signature is no real one: it holds the new slot in its
  // first eight bytes, low byte first, so the first payment, in slot 101, starts with byte 0x65.
  // As the slot grows with each block, no two payments share a signature.
  std::pair<std::string, std::uint64_t> pay(const std::string& to, std::uint64_t lamports)
      EXCLUDES(mu_) {
    MutexLock lock(mu_);
    ++slot_;
    Bytes sig(64, 0);
    for (int i = 0; i < 8; ++i)
      sig[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(slot_ >> (8 * i));
    sig[63] = 0x7a;
    const std::string id = base58::encode(sig);
    land(Pooled{id, faucet_, to, lamports}, 0);
    return {id, slot_};
  }

  std::vector<std::string> pool() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    std::vector<std::string> out;
    for (const Pooled& p : pool_) out.push_back(p.signature);
    return out;
  }

  // The whole pool lands in one slot, oldest first, so a later transfer sees the balances an
  // earlier one left. With an empty pool the slot still advances and the count is 0.
  std::pair<std::size_t, std::uint64_t> confirm() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    ++slot_;
    const std::size_t n = pool_.size();
    for (const Pooled& p : pool_) land(p, kFee);
    pool_.clear();
    return {n, slot_};
  }

  // Balances, the slot and the send counts stay as they were. A dropped transfer's status becomes
  // null, and sending it again puts it back in the pool.
  std::size_t forget() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return std::exchange(pool_, {}).size();
  }

  std::uint64_t balance_of(const std::string& who) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return balance(who);
  }

  std::uint64_t sent(const std::string& id) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const auto it = sends_.find(id);
    return it == sends_.end() ? 0 : it->second;
  }

 private:
  // Looks up with find, since operator[] would add an account for every address merely asked
  // about.
  std::uint64_t balance(const std::string& who) const REQUIRES(mu_) {
    const auto it = balances_.find(who);
    return it == balances_.end() ? 0 : it->second;
  }

  // Overwrites the first eight bytes with the slot, so the hash changes with each new block and
  // stays the same between blocks. take doesn't compare a transfer's hash with it.
  std::string blockhash() const REQUIRES(mu_) {
    Bytes hash(32, 0x33);
    for (int i = 0; i < 8; ++i)
      hash[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(slot_ >> (8 * i));
    return base58::encode(hash);
  }

  // Into a block of the current slot, `fee` paid by the sender.
  void land(const Pooled& p, std::uint64_t fee) REQUIRES(mu_) {
    // The caller has already advanced slot_ if a new block is due. Both balances are recorded
    // here, before the updates below change them.
    Landed l{p.signature,     slot_,        static_cast<std::uint64_t>(std::time(nullptr)),
             p.from,          p.to,         p.lamports,
             balance(p.from), balance(p.to)};
    balances_[p.from] = l.from_before - p.lamports - fee;
    // Reads the receiver's balance again instead of using l.to_before, because sender and receiver
    // may be the same account: sending 100,000 of 1,000,000 to itself with a 5,000 fee gives
    // 895,000, then 995,000.
    balances_[p.to] = balance(p.to) + p.lamports;
    landed_.push_back(std::move(l));
  }

  // A transfer as the wallet signs it (sol/transfer.h): its signature at
  // byte 1, its keys from byte 69, its lamports in the last 8 bytes.
  sol_testing::Reply take(const std::string& encoded) REQUIRES(mu_) {
    const auto bytes = base64::decode(encoded);
    // Must come before the fixed offsets below are read. A first byte of 1 means one signature.
    if (!bytes || bytes->size() != kSolTransactionSize || (*bytes)[0] != 1)
      return sol_testing::error(-32602, "invalid transaction: not a transfer this server reads");
    const std::string id = base58::encode(ByteView(bytes->data() + 1, 64));
    // 69 is 1 count byte, 64 of signature, 3 of message header and 1 key count; the receiver's key
    // follows 32 bytes later, at 101.
    const std::string from = base58::encode(ByteView(bytes->data() + 69, 32));
    const std::string to = base58::encode(ByteView(bytes->data() + 101, 32));
    const std::uint64_t lamports = read_u64_le(*bytes, kSolTransactionSize - 8);
    // Counted before the checks below, so repeats and transfers refused for lack of funds count
    // too; input that isn't a readable transfer does not.
    sends_[id] += 1;
    for (const Landed& l : landed_)
      if (l.signature == id)
        return sol_testing::error(
            -32002, "Transaction simulation failed: This transaction has already been processed");
    // A repeat of a waiting transfer succeeds without a second entry, so it can't be paid twice
    // when the pool is confirmed.
    for (const Pooled& p : pool_)
      if (p.signature == id) return sol_testing::result(id);
    // Money promised to waiting transfers is not available again. With 1,000,000 held and 600,000
    // waiting, 395,000 is left after that transfer's fee, so 390,000 more is accepted and 390,001
    // refused. The std::min stops the unsigned value from wrapping below 0.
    std::uint64_t held = balance(from);
    for (const Pooled& p : pool_)
      if (p.from == from) held -= std::min(held, p.lamports + kFee);
    if (held < lamports + kFee)
      return sol_testing::error(
          -32002,
          "Transaction simulation failed: Attempt to debit an account but found no "
          "record of a prior credit.");
    pool_.push_back(Pooled{id, from, to, lamports});
    return sol_testing::result(id);
  }

  // Confirmed transfers read as finalized, waiting ones as processed in the current slot, and
  // others as null, which lets a test walk the client through its finalized, pending and unknown
  // states.
  json status(const std::string& id) const REQUIRES(mu_) {
    for (const Landed& l : landed_)
      if (l.signature == id)
        return {{"slot", l.slot},
                {"confirmations", nullptr},
                {"err", nullptr},
                {"confirmationStatus", "finalized"}};
    for (const Pooled& p : pool_)
      if (p.signature == id)
        return {{"slot", slot_},
                {"confirmations", 0},
                {"err", nullptr},
                {"confirmationStatus", "processed"}};
    return nullptr;
  }

  sol_testing::Reply signatures(const json& params) const REQUIRES(mu_) {
    if (params.empty() || !params[0].is_string())
      return sol_testing::error(-32602, "Invalid params");
    const std::string who = params[0].get<std::string>();
    const json options = params.size() > 1 && params[1].is_object() ? params[1] : json::object();
    std::uint64_t limit = 1000;
    if (options.contains("limit") && options["limit"].is_number_unsigned())
      limit = options["limit"].get<std::uint64_t>();
    std::optional<std::string> before;
    if (options.contains("before") && options["before"].is_string())
      before = options["before"].get<std::string>();
    json out = json::array();
    // Without `before` the list starts at the newest transfer. Otherwise entries are skipped up to
    // and including the named one: with slots 101 to 103 and `before` naming 103, the list starts
    // at 102. A `before` that matches nothing gives an empty list.
    bool started = !before;
    for (auto it = landed_.rbegin(); it != landed_.rend() && out.size() < limit; ++it) {
      if (!started) {
        started = it->signature == *before;
        continue;
      }
      // Comes after the `before` test, so the named transfer marks the place even if it doesn't
      // involve this account.
      if (it->from != who && it->to != who) continue;
      out.push_back({{"signature", it->signature},
                     {"slot", it->slot},
                     {"err", nullptr},
                     {"memo", nullptr},
                     {"blockTime", it->time},
                     {"confirmationStatus", "finalized"}});
    }
    return sol_testing::result(out);
  }

  json transaction(const Landed& l) const REQUIRES(mu_) {
    // Landed doesn't store the fee, so it is derived from the sender: pay lands the faucet's
    // transfers at 0, confirm lands pooled ones at kFee. Change these together.
    const std::uint64_t fee = l.from == faucet_ ? 0 : kFee;
    // Both balance lists follow the order of accountKeys: sender, receiver, program. The
    // instruction refers to the same positions, and the header marks the last key as read-only.
    return {{"slot", l.slot},
            {"blockTime", l.time},
            {"meta",
             {{"err", nullptr},
              {"fee", fee},
              {"preBalances", json::array({l.from_before, l.to_before, 1u})},
              {"postBalances",
               json::array({l.from_before - l.lamports - fee, l.to_before + l.lamports, 1u})},
              {"loadedAddresses", {{"writable", json::array()}, {"readonly", json::array()}}}}},
            {"transaction",
             {{"signatures", json::array({l.signature})},
              {"message",
               {{"header",
                 {{"numRequiredSignatures", 1},
                  {"numReadonlySignedAccounts", 0},
                  {"numReadonlyUnsignedAccounts", 1}}},
                {"accountKeys", json::array({l.from, l.to, kSystem})},
                {"recentBlockhash", base58::encode(Bytes(32, 0x33))},
                {"instructions", json::array({{{"programIdIndex", 2u},
                                               {"accounts", json::array({0u, 1u})},
                                               {"data", transfer_data(l.lamports)}}})}}}}}};
  }

  const std::string faucet_;
  mutable Mutex mu_;
  // Advanced by pay and confirm, so the first block is slot 101.
  std::uint64_t slot_ GUARDED_BY(mu_) = 100;
  std::map<std::string, std::uint64_t> balances_ GUARDED_BY(mu_);
  // In the order of landing; signatures walks it backwards to list the newest first.
  std::vector<Landed> landed_ GUARDED_BY(mu_);
  std::vector<Pooled> pool_ GUARDED_BY(mu_);
  std::map<std::string, std::uint64_t> sends_ GUARDED_BY(mu_);
};

// std::endl flushes, so a test reading through a pipe gets each answer at once.
void say(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::cerr << "usage: solvenby_test_sol_rpc\n";
    return 2;
  }
  Ledger ledger;
  // Declared after the ledger so that it is destroyed first: its destructor joins the thread that
  // calls ledger.answer.
  sol_testing::ScriptedRpcServer server(
      [&ledger](const json& request) { return ledger.answer(request); });
  say("rpc " + server.url());
  std::uint8_t accounts = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "pay") {
      std::string address, amount;
      words >> address >> amount;
      const auto lamports = read_count(amount);
      // The ledger checks neither the address nor the amount in pay, so both are checked here. A
      // missing word stays empty and is refused.
      if (!sol::parse_address(address)) {
        say("error not a Solana address: " + address);
      } else if (!lamports || *lamports == 0) {
        say("error the amount must be a whole number of lamports above 0");
      } else {
        const auto [id, slot] = ledger.pay(address, *lamports);
        say("paid " + id + " " + std::to_string(slot));
      }
    } else if (verb == "pool") {
      std::string out = "pool";
      // pool returns a copy, so the lock is not held while the line is put together.
      for (const std::string& id : ledger.pool()) out += " " + id;
      say(out);
    } else if (verb == "confirm") {
      const auto [n, slot] = ledger.confirm();
      say("confirmed " + std::to_string(n) + " " + std::to_string(slot));
    } else if (verb == "forget") {
      say("forgot " + std::to_string(ledger.forget()));
    } else if (verb == "balance") {
      std::string address;
      words >> address;
      say("balance " + std::to_string(ledger.balance_of(address)));
    } else if (verb == "sent") {
      std::string id;
      words >> id;
      say("sent " + std::to_string(ledger.sent(id)));
    } else if (verb == "account") {
      // Seeds count up from 1, so each run hands out the same addresses in the same order. The
      // ledger isn't told; the account's balance reads 0 until something pays it.
      accounts += 1;
      say("account " + sol::keypair_from_secret(Secret(Bytes(32, accounts)))->public_key.fmt());
    } else if (!verb.empty()) {
      // Reached for a non-blank line with an unknown verb; a blank line gets no answer.
      say("error unknown line: " + line);
    }
  }
  return 0;
}
