/*
 * Builds secp256k1 contexts blinded with fresh random bytes and keeps one for the whole process.
 * The shared one is made on first use: an atomic pointer serves later calls without locking, and a
 * failed attempt stores nothing.
 */
#include "wallet_core/keys/signing_context.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "common/mutex.h"

namespace solvenby::keys {

Result<SigningContextPtr, KeyError> make_signing_context(const RandomSource& random) {
  SigningContextPtr ctx(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
  std::array<std::uint8_t, 32> seed{};
  const bool drawn = random.fill(seed);
  const bool blinded = drawn && secp256k1_context_randomize(ctx.get(), seed.data()) == 1;
  sodium_memzero(seed.data(), seed.size());
  if (!blinded) return fail(KeyError::of(KeyError::Kind::RandomFailed));
  return ctx;
}

Result<const secp256k1_context*, KeyError> signing_context() {
  static std::atomic<const secp256k1_context*> made{nullptr};
  static Mutex making;
  if (const secp256k1_context* ctx = made.load(std::memory_order_acquire)) return ctx;
  MutexLock lock(making);
  // A thread that waited for the lock may find the context already made; without this second look
  // it would build another and replace the first.
  if (const secp256k1_context* ctx = made.load(std::memory_order_relaxed)) return ctx;
  SigningContextPtr ctx = SOLVENBY_TRY(make_signing_context(os_random_source()));
  // Released on purpose: signers on other threads may still hold it while
  // the process exits.
  const secp256k1_context* kept = ctx.release();
  made.store(kept, std::memory_order_release);
  return kept;
}

}  // namespace solvenby::keys
