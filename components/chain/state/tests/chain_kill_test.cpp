// A node killed at random points while it accepts blocks and reorganises
// always restarts on a whole tip: the store loads, and its coins, stakes,
// totals and active chain are exactly what a clean run has at that tip.
//
// The writer is this test program run again (ChainKill.Writer, with the
// store folder, a file of the blocks to add and the acknowledgement pipe in
// its environment): it loads the chain from the store, adds every block of
// the schedule in order as the node does, checked first and then added
// (the ones it already has come back Known), and
// writes the schedule index of each new one to the pipe. The test reads
// a random number of acknowledgements, spins a random while, kills the
// writer with SIGKILL and checks the store; a writer that reaches the end
// of the schedule starts the next run in a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/codec.h"

extern char** environ;

namespace solvenby {
namespace {

using chain_testing::AcceptChain;
using chain_testing::kLateNow;
using chain_testing::TempDir;

constexpr const char* kStoreEnv = "SOLVENBY_KILL_WRITER_STORE";
constexpr const char* kBlocksEnv = "SOLVENBY_KILL_WRITER_BLOCKS";
constexpr const char* kAckEnv = "SOLVENBY_KILL_WRITER_ACK_FD";

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

Bytes encode_blocks(const std::vector<Block>& blocks) {
  codec::Writer w;
  codec::write_u32(w, static_cast<std::uint32_t>(blocks.size()));
  for (const Block& b : blocks) {
    const Bytes one = b.encode();
    codec::write_u32(w, static_cast<std::uint32_t>(one.size()));
    w.put(ByteView(one));
  }
  return w.take();
}

std::optional<std::vector<Block>> decode_blocks(ByteView data) {
  codec::Reader r(data);
  auto count = codec::read_u32(r);
  if (!count) return std::nullopt;
  std::vector<Block> out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto size = codec::read_u32(r);
    if (!size) return std::nullopt;
    ByteView bytes;
    if (!r.take(*size, bytes)) return std::nullopt;
    auto block = codec::decode_whole(bytes, [](codec::Reader& br) { return Block::decode(br); });
    if (!block) return std::nullopt;
    out.push_back(std::move(*block));
  }
  return out;
}

// What a store holds at a tip, for comparison with a clean run's.
struct TipSnapshot {
  Hash256 tip{};
  std::vector<Hash256> active;
  ChainTotals totals;
  FundTotals fund_totals;
  std::vector<KeyValue> coins;
  std::vector<KeyValue> stakes;
  bool operator==(const TipSnapshot&) const = default;
};

TipSnapshot snapshot_of(const ChainState& s) {
  TipSnapshot out;
  out.tip = s.tip();
  out.active.assign(s.active_ids().begin(), s.active_ids().end());
  out.totals = s.totals();
  out.fund_totals = s.fund_totals();
  auto coins = s.store().scan(ColumnFamily::Utxo);
  auto stakes = s.store().scan(ColumnFamily::Stakes);
  EXPECT_TRUE(coins && stakes);
  if (coins) out.coins = std::move(*coins);
  if (stakes) out.stakes = std::move(*stakes);
  return out;
}

// The blocks made here carry no stake root of their own: the stake step is
// the finality step alone, as in the other acceptance tests.
TipMoveHooks hooks() {
  TipMoveHooks h;
  h.stake_step = [](const ChainState& s, StakeStepInput& in) { return s.finality_stake_step(in); };
  return h;
}

Result<ChainState, ChainError> load_at(const std::filesystem::path& p) {
  auto raw = RocksChainStore::open(p);
  if (!raw) return fail(ChainError::corrupt(raw.error()));
  return ChainState::load(std::make_unique<RocksChainStore>(std::move(*raw)), regtest(), hooks());
}

// A main branch long enough for spends of matured coinbases, a side branch
// that overtakes it (one reorganisation) and more main blocks that take the
// lead back (a second, longer one).
std::vector<Block> schedule() {
  AcceptChain maker(regtest());
  const Hash256 genesis = genesis::block(regtest()).id();
  std::vector<Block> main = maker.branch(genesis, 112);
  std::vector<Block> side = maker.branch(main[99].id(), 16, 1);
  std::vector<Block> back = maker.branch(main.back().id(), 8, 2);
  std::vector<Block> all = main;
  all.insert(all.end(), side.begin(), side.end());
  all.insert(all.end(), back.begin(), back.end());
  return all;
}

// The writer's side: only when started by the test below.
TEST(ChainKill, Writer) {
  const char* store = std::getenv(kStoreEnv);
  const char* blocks_file = std::getenv(kBlocksEnv);
  const char* ack = std::getenv(kAckEnv);
  if (!store || !blocks_file || !ack) GTEST_SKIP() << "started by KilledNodeRestartsOnAWholeTip";
  const int fd = std::atoi(ack);
  std::ifstream in(blocks_file, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto blocks = decode_blocks(ByteView(data));
  if (!blocks) ::_exit(2);
  auto state = load_at(store);
  if (!state) {
    std::fprintf(stderr, "writer: load: %s\n", state.error().message().c_str());
    ::_exit(3);
  }
  // The connect and the write run as the node runs them beside readers:
  // with the store's reads pinned meanwhile.
  state->set_beside_readers([](const std::function<void()>& stretch) { stretch(); });
  for (std::uint32_t i = 0; i < blocks->size(); ++i) {
    // As the node adds a block: checked first (with the chain lock's shared
    // side), then added with its writes synced once add_block is done (with
    // the chain lock let go), before anyone hears of it.
    OwedSync owed;
    auto added = [&]() -> Result<AddOutcome, ChainError> {
      state->chain_lock().assert_held();  // the test owns the state
      auto checked = SOLVENBY_TRY(state->check_new_block((*blocks)[i], kLateNow));
      DeferredSyncs defer(*state, owed);
      return state->add_block((*blocks)[i], kLateNow, std::move(checked));
    }();
    if (auto synced = owed.run(); !synced) {
      std::fprintf(stderr, "writer: block %u: sync: %s\n", i, synced.error().c_str());
      ::_exit(6);
    }
    if (!added) {
      std::fprintf(stderr, "writer: block %u: %s\n", i, added.error().message().c_str());
      ::_exit(4);
    }
    if (added->kind == AddOutcome::Known) continue;
    if (::write(fd, &i, sizeof i) != sizeof i) ::_exit(5);
  }
  ::_exit(0);
}

class Writer {
 public:
  Writer(const std::filesystem::path& store, const std::filesystem::path& blocks) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_fd_ = fds[0];
    // The write end alone goes to the writer, under a number of its own.
    const int child_fd = ::fcntl(fds[1], F_DUPFD, 10);
    ::close(fds[1]);
    std::vector<std::string> env_text = {std::string(kStoreEnv) + "=" + store.string(),
                                         std::string(kBlocksEnv) + "=" + blocks.string(),
                                         std::string(kAckEnv) + "=" + std::to_string(child_fd)};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ChainKill.Writer";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_fd);
  }
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_fd_ >= 0) ::close(read_fd_);
  }
  bool started() const { return pid_ > 0 && read_fd_ >= 0; }

  // The next acknowledged index; none once the writer has ended. Gives up
  // after a minute, so a stuck writer fails the test instead of hanging it.
  std::optional<std::uint32_t> next_ack() {
    pollfd p{read_fd_, POLLIN, 0};
    if (::poll(&p, 1, 60'000) != 1) {
      ADD_FAILURE() << "the writer went silent";
      return std::nullopt;
    }
    std::uint32_t i = 0;
    if (::read(read_fd_, &i, sizeof i) != sizeof i) return std::nullopt;
    return i;
  }

  // Kills the writer; the exit status when it had already ended.
  std::optional<int> kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFSIGNALED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

TEST(ChainKill, KilledNodeRestartsOnAWholeTip) {
  const std::vector<Block> blocks = schedule();
  const Hash256 side_start = blocks[112].id();
  TempDir work;
  const std::filesystem::path blocks_file = work / "blocks";
  {
    const Bytes data = encode_blocks(blocks);
    std::ofstream out(blocks_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good());
  }

  // The clean run: the state at every tip the schedule passes through, each
  // block added in one call (checks and write together), which the writer's
  // split path must match.
  std::map<Hash256, TipSnapshot> expected;
  {
    TempDir clean;
    auto state = load_at(clean / "chain");
    ASSERT_TRUE(state) << state.error().message();
    expected.emplace(state->tip(), snapshot_of(*state));
    state->chain_lock().assert_held();  // the test owns the state
    for (const Block& b : blocks) {
      auto added = state->add_block(b, kLateNow);
      ASSERT_TRUE(added) << added.error().message();
      if (added->kind == AddOutcome::Connected) expected.emplace(state->tip(), snapshot_of(*state));
    }
  }

  std::mt19937_64 rng(0x6b696c6c);
  constexpr int kKills = 200;
  int kills = 0, runs = 0, reorganised = 0;
  std::optional<TempDir> folder;
  while (kills < kKills) {
    if (!folder) {
      folder.emplace();
      ++runs;
    }
    const std::filesystem::path store = *folder / "chain";
    Writer writer(store, blocks_file);
    ASSERT_TRUE(writer.started());
    const std::uint64_t wait_for = rng() % 24;
    bool ended = false;
    for (std::uint64_t k = 0; k < wait_for && !ended; ++k) ended = !writer.next_ack();
    // A spin of up to a few milliseconds moves the kill off the block
    // boundaries into the writes themselves.
    for (std::uint64_t spin = rng() % 4'000'000; spin > 0; --spin) asm volatile("" : : "r"(spin));
    const std::optional<int> exit = writer.kill();
    ASSERT_TRUE(!exit || *exit == 0) << "the writer failed with " << *exit;
    if (exit) {
      folder.reset();  // the schedule is done: the next run starts afresh
      continue;
    }
    ++kills;

    auto state = load_at(store);
    ASSERT_TRUE(state) << "after kill " << kills << ": " << state.error().message();
    const auto want = expected.find(state->tip());
    ASSERT_NE(want, expected.end()) << "after kill " << kills << ": a tip the clean run never had";
    const TipSnapshot got = snapshot_of(*state);
    EXPECT_EQ(got.active, want->second.active) << "after kill " << kills;
    EXPECT_EQ(got.totals, want->second.totals) << "after kill " << kills;
    EXPECT_EQ(got.fund_totals, want->second.fund_totals) << "after kill " << kills;
    EXPECT_TRUE(got.coins == want->second.coins) << "after kill " << kills << ": the coins differ";
    EXPECT_TRUE(got.stakes == want->second.stakes) << "after kill " << kills;
    if (HasFailure()) return;
    if (state->tip_height() >= 101 && state->active_id_at(101) == side_start) ++reorganised;
  }
  std::printf("%d kills over %d runs, %d of them on the side branch\n", kills, runs, reorganised);
  // The kills fell on both branches, not only on the first stretch.
  EXPECT_GT(reorganised, 0);
}

}  // namespace
}  // namespace solvenby
