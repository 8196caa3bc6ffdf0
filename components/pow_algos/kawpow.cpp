/*
 * Computes KawPoW hashes from a light cache instead of a full dataset. KawpowEpoch::create()
 * builds that cache and the L1 words behind it in one block, which the const methods then just
 * read. hash() absorbs header hash and nonce, spreads the result over the lanes, runs the period's
 * program against L1 words and freshly computed dataset entries, then folds the lanes into the mix
 * and seals it. kawpow_hash_from_mix() repeats the two Keccak passes around a mix handed to it.
 */
#include "pow_algos/kawpow.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pow_algos/keccak.h"
#include "pow_algos/progpow.h"

namespace solvenby::pow_algos {

namespace pp = progpow;

void free_buffer(void* block) {
  std::free(block);
}

namespace {

// "RAVENCOINKAWPOW", one letter per word: KawPoW's fill of the Keccak state
// where ProgPoW would put padding.
constexpr std::uint32_t kSeal[15] = {0x72, 0x41, 0x56, 0x45, 0x4E, 0x43, 0x4F, 0x49,
                                     0x4E, 0x4B, 0x41, 0x57, 0x50, 0x4F, 0x57};

constexpr std::uint64_t kL1Nodes = pp::kCacheWords / 16;  // 256 items of 64 bytes

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of load_le32() for eight words, low byte first, so a mix from hash() reads back as
// the same digest in kawpow_hash_from_mix().
Hash256 words_to_hash(const std::uint32_t* w) {
  Hash256 h;
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) h.bytes[4 * i + b] = static_cast<std::uint8_t>(w[i] >> (8 * b));
  }
  return h;
}

// The first Keccak-f800 pass over header hash and nonce; its eight words
// seed the lanes and carry into the final pass.
std::array<std::uint32_t, 8> initial_pass(const Hash256& header_hash, std::uint64_t nonce) {
  std::array<std::uint32_t, 25> st{};
  for (int i = 0; i < 8; ++i) st[i] = load_le32(header_hash.data() + 4 * i);
  st[8] = static_cast<std::uint32_t>(nonce);
  st[9] = static_cast<std::uint32_t>(nonce >> 32);
  for (int i = 10; i < 25; ++i) st[i] = kSeal[i - 10];
  keccak_f800(st);
  std::array<std::uint32_t, 8> out;
  std::copy_n(st.begin(), 8, out.begin());
  return out;
}

Hash256 final_pass(const std::array<std::uint32_t, 8>& seed_words, const std::uint32_t* digest) {
  std::array<std::uint32_t, 25> st{};
  for (int i = 0; i < 8; ++i) st[i] = seed_words[i];
  for (int i = 0; i < 8; ++i) st[8 + i] = digest[i];
  for (int i = 16; i < 25; ++i) st[i] = kSeal[i - 16];
  keccak_f800(st);
  return words_to_hash(st.data());
}

// One period's program, drawn once per hash: every loop runs the same one.
struct Program {
  struct CacheOp {
    int src, dst;
    std::uint32_t sel;
  };
  struct MathOp {
    int src1, src2, dst;
    std::uint32_t sel1, sel2;
  };
  struct Op {
    bool is_cache;
    CacheOp cache;
    MathOp math;
  };
  Op ops[pp::kCntCache + pp::kCntMath];
  int op_count = 0;
  int load_dst[pp::kDagLoads];
  std::uint32_t load_sel[pp::kDagLoads];
};

// The order of the draws is part of the algorithm: cache and math operations alternate until one
// kind runs out, share the dst sequence and pull their selectors from one generator. Moving a
// next() call changes the later draws and so the hash.
Program make_program(std::uint64_t prog_seed) {
  pp::ProgramInit init = pp::program_init(prog_seed);
  Program prog;
  int dst_cnt = 0, src_cnt = 0;
  for (int i = 0; i < std::max(pp::kCntCache, pp::kCntMath); ++i) {
    if (i < pp::kCntCache) {
      Program::Op op{};
      op.is_cache = true;
      op.cache.src = init.src[src_cnt++ % pp::kRegs];
      op.cache.dst = init.dst[dst_cnt++ % pp::kRegs];
      op.cache.sel = init.rnd.next();
      prog.ops[prog.op_count++] = op;
    }
    if (i < pp::kCntMath) {
      Program::Op op{};
      op.is_cache = false;
      // Draws an ordered pair in one number. With 32 registers, 69 gives sources 5 (69 % 32) and 2
      // (69 / 32); 165 gives 5 and 5, and the step below moves the second to 6.
      const std::uint32_t src_rnd = init.rnd.next() % (pp::kRegs * (pp::kRegs - 1));
      op.math.src1 = static_cast<int>(src_rnd % pp::kRegs);
      op.math.src2 = static_cast<int>(src_rnd / pp::kRegs);
      if (op.math.src2 >= op.math.src1) ++op.math.src2;  // two distinct sources
      op.math.sel1 = init.rnd.next();
      op.math.dst = init.dst[dst_cnt++ % pp::kRegs];
      op.math.sel2 = init.rnd.next();
      prog.ops[prog.op_count++] = op;
    }
  }
  for (int i = 0; i < pp::kDagLoads; ++i) {
    // The first load always lands in register 0, which addresses the next loop's read.
    prog.load_dst[i] = i == 0 ? 0 : init.dst[dst_cnt++ % pp::kRegs];
    prog.load_sel[i] = init.rnd.next();
  }
  return prog;
}

}  // namespace

Result<KawpowEpoch, PowError> KawpowEpoch::create(std::uint64_t epoch) {
  if (epoch > kKawpowLastEpoch) return fail(PowError::epoch_too_high(epoch));
  KawpowEpoch ctx;
  ctx.epoch_ = epoch;
  ctx.cache_items_ = ethash::light_cache_items(epoch);
  ctx.full_items_ = ethash::full_dataset_items(epoch);
  const std::uint64_t nodes = ctx.cache_items_ + kL1Nodes;
  // Verification reads the light cache at random: on 2 MiB pages its 16 MiB
  // and more need a handful of TLB entries instead of thousands. The block is
  // aligned and sized to whole huge pages so the kernel can back all of it;
  // without transparent huge pages the advice is ignored.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Rounds up to a multiple of the alignment, as std::aligned_alloc expects. Epoch 0 has 262,139 +
  // 256 nodes, or 16,793,280 bytes, just over eight huge pages, so it takes nine.
  const std::size_t bytes = (nodes * sizeof(ethash::Node) + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, bytes);
  if (block == nullptr) return fail(PowError::epoch_alloc_failed(epoch));
  ::madvise(block, bytes, MADV_HUGEPAGE);
  ctx.block_.reset(static_cast<ethash::Node*>(block));
  ethash::Node* cache = ctx.block_.get();
  ethash::build_light_cache(cache, ctx.cache_items_, ethash::epoch_seed(epoch));
  // Has to follow the light cache, from which these items are computed. They are written past its
  // end, and dataset_item() reduces its addresses modulo cache_items_, so it doesn't read them.
  for (std::uint32_t i = 0; i < kL1Nodes; ++i) {
    cache[ctx.cache_items_ + i] =
        ethash::dataset_item(cache, ctx.cache_items_, i, ethash::kKawpowParents);
  }
  return ctx;
}

std::span<const std::uint8_t> KawpowEpoch::light_cache() const {
  return {reinterpret_cast<const std::uint8_t*>(block_.get()), cache_items_ * sizeof(ethash::Node)};
}

std::span<const std::uint32_t> KawpowEpoch::l1_cache() const {
  return {block_[cache_items_].w, static_cast<std::size_t>(pp::kCacheWords)};
}

ethash::Node KawpowEpoch::dataset_item(std::uint32_t index) const {
  return ethash::dataset_item(block_.get(), cache_items_, index, ethash::kKawpowParents);
}

Result<KawpowHash, PowError> KawpowEpoch::hash(std::uint64_t height, const Hash256& header_hash,
                                               std::uint64_t nonce) const {
  // The light cache and the dataset size both depend on the epoch, so a height of another epoch
  // would give a wrong hash. Height 15,000 needs epoch 2.
  if (height / kKawpowEpochLength != epoch_) return fail(PowError::wrong_epoch(height, epoch_));
  if (height >= kKawpowHeightLimit) return fail(PowError::height_too_high(height));

  const std::array<std::uint32_t, 8> seed_words = initial_pass(header_hash, nonce);
  const std::uint64_t seed = static_cast<std::uint64_t>(seed_words[1]) << 32 | seed_words[0];
  std::uint32_t mix[pp::kLanes][pp::kRegs];
  for (int l = 0; l < pp::kLanes; ++l) {
    const auto lane = pp::fill_mix(seed, static_cast<std::uint32_t>(l));
    std::copy(lane.begin(), lane.end(), mix[l]);
  }

  const Program prog = make_program(height / pp::kPeriod);
  const std::uint32_t* l1 = block_[cache_items_].w;
  // A 256-byte dataset entry is four consecutive 64-byte items.
  const std::uint64_t entries = full_items_ / 2;
  for (std::uint32_t loop = 0; loop < pp::kCntDag; ++loop) {
    // Register 0 picks the entry, taking the lanes in turn. full_items_ counts 128-byte items, so
    // half of it counts entries: 8,388,593 items at epoch 0 make 4,194,296. base * 4 fits 32 bits
    // up to epoch 32,639, whose dataset stays just under 2^32 items of 64 bytes.
    const std::uint32_t base = static_cast<std::uint32_t>(mix[loop % pp::kLanes][0] % entries);
    ethash::Node entry[4];
    ethash::dataset_items4(block_.get(), cache_items_, base * 4, ethash::kKawpowParents, entry);
    const auto* entry_words = reinterpret_cast<const std::uint32_t*>(entry);
    std::uint32_t loads[pp::kLanes][pp::kDagLoads];
    for (int l = 0; l < pp::kLanes; ++l) {
      // Each lane reads its own part of the entry, moved around every loop.
      const std::uint32_t offset =
          ((static_cast<std::uint32_t>(l) ^ loop) % pp::kLanes) * pp::kDagLoads;
      // With 16 lanes of 4 loads, in loop 1 lane 0 reads words 4 to 7 and lane 1 words 0 to 3; the
      // XOR keeps the lanes' parts apart.
      for (int i = 0; i < pp::kDagLoads; ++i) loads[l][i] = entry_words[offset + i];
    }
    // Operations run in order, since later ones may read registers that earlier ones wrote. Within
    // one operation the lanes don't affect each other.
    for (int o = 0; o < prog.op_count; ++o) {
      const Program::Op& op = prog.ops[o];
      if (op.is_cache) {
        for (int l = 0; l < pp::kLanes; ++l) {
          const std::uint32_t at = mix[l][op.cache.src] % pp::kCacheWords;
          mix[l][op.cache.dst] = pp::merge(mix[l][op.cache.dst], l1[at], op.cache.sel);
        }
      } else {
        for (int l = 0; l < pp::kLanes; ++l) {
          const std::uint32_t data =
              pp::math(mix[l][op.math.src1], mix[l][op.math.src2], op.math.sel1);
          mix[l][op.math.dst] = pp::merge(mix[l][op.math.dst], data, op.math.sel2);
        }
      }
    }
    // Merged after the program has run, so the next loop's address in register 0 depends on the
    // dataset words just read.
    for (int i = 0; i < pp::kDagLoads; ++i) {
      for (int l = 0; l < pp::kLanes; ++l) {
        mix[l][prog.load_dst[i]] =
            pp::merge(mix[l][prog.load_dst[i]], loads[l][i], prog.load_sel[i]);
      }
    }
  }

  std::uint32_t digest[8];
  std::fill(std::begin(digest), std::end(digest), pp::kFnvOffset);
  // With 16 lanes, l and l + 8 fold into the same digest word, the lower lane first; fnv1a depends
  // on that order.
  for (int l = 0; l < pp::kLanes; ++l) {
    std::uint32_t lane_hash = pp::kFnvOffset;
    for (int i = 0; i < pp::kRegs; ++i) lane_hash = pp::fnv1a(lane_hash, mix[l][i]);
    digest[l % 8] = pp::fnv1a(digest[l % 8], lane_hash);
  }
  return KawpowHash{words_to_hash(digest), final_pass(seed_words, digest)};
}

// Hashes whatever mix it is given, so a good result doesn't show that the mix belongs to this
// header and nonce; comparing it with the mix from hash() does. For the true mix the result equals
// the final_hash of hash().
Result<Hash256, PowError> kawpow_hash_from_mix(std::uint64_t height, const Hash256& header_hash,
                                               const Hash256& mix, std::uint64_t nonce) {
  if (height >= kKawpowHeightLimit) return fail(PowError::height_too_high(height));
  std::uint32_t digest[8];
  for (int i = 0; i < 8; ++i) digest[i] = load_le32(mix.data() + 4 * i);
  return final_pass(initial_pass(header_hash, nonce), digest);
}

}  // namespace solvenby::pow_algos
