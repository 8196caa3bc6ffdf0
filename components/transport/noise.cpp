/*
 * Runs a Noise XX handshake as a table-driven state machine on top of BLAKE2s, HKDF,
 * ChaCha20-Poly1305 and X25519. write_message and read_message walk the same token table, so both
 * sides feed h_ and ck_ the same bytes in the same order; once a key exists, any difference shows
 * as a failed tag. mix_hash absorbs the transcript, mix_key turns each DH result into a new key,
 * and into_transport splits the final chaining key into one key per direction. next_message_
 * enforces the order: 0, 1, 2, then 3 when complete, or 99 after a message that failed midway.
 */
#include "transport/noise.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>

#include "common/random.h"
#include "common/sodium_init.h"

namespace solvenby::noise {

namespace {

// Input block of BLAKE2s in bytes, the width to which HMAC pads its key.
constexpr std::size_t kBlockLen = 64;

// The DH tokens name the initiator's key first and the responder's second: ES is the initiator's
// ephemeral with the responder's static.
enum class Token { E, S, EE, ES, SE };

struct MessagePattern {
  // Unused slots are zero, which equals Token::E, so loops must stop at count and not at the end
  // of the array.
  Token tokens[4];
  int count;
};

// XX: -> e; <- e, ee, s, es; -> s, se.
constexpr MessagePattern kXX[3] = {
    {{Token::E}, 1},
    {{Token::E, Token::EE, Token::S, Token::ES}, 4},
    {{Token::S, Token::SE}, 2},
};

// Example: n = 258 (0x0102) gives out[4] = 2, out[5] = 1 and zeros elsewhere. Shifting makes the
// result independent of the machine's byte order.
void nonce_bytes(std::uint64_t n, std::uint8_t out[12]) {
  std::memset(out, 0, 4);
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

// sodium_memzero is not optimised away, as a plain memset of a buffer about to go out of scope may
// be.
void wipe(void* p, std::size_t n) {
  sodium_memzero(p, n);
}

}  // namespace

// A view shorter than 32 bytes leaves the rest of the key zero and a longer one is cut, so a
// caller that needs the exact length checks it first, as HandshakeState::make does.
Key::Key(ByteView b) {
  if (!b.empty()) std::memcpy(bytes.data(), b.data(), b.size() < kKeyLen ? b.size() : kKeyLen);
}

Key::~Key() {
  wipe(bytes.data(), bytes.size());
}

// After the first failed step ok skips the others, and the context is freed on either path before
// the abort.
Hash blake2s(std::initializer_list<ByteView> parts) {
  Hash out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_blake2s256(), nullptr) == 1;
  for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1 && len == kHashLen;
  EVP_MD_CTX_free(ctx);
  // A digest that OpenSSL cannot compute leaves nothing sound to go on with.
  if (!ok) std::abort();
  return out;
}

Hash hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts) {
  std::uint8_t block[kBlockLen] = {};
  // A key over 64 bytes is replaced by its 32-byte hash; a shorter one is padded by the zeros
  // already in block.
  if (key.size() > kBlockLen) {
    Hash hk = blake2s({key});
    std::memcpy(block, hk.data(), hk.size());
    wipe(hk.data(), hk.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  std::uint8_t ipad[kBlockLen], opad[kBlockLen];
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    ipad[i] = block[i] ^ 0x36;
    opad[i] = block[i] ^ 0x5c;
  }
  // Inner hash over ipad || parts, one digest context.
  Hash inner{};
  {
    // The inner hash needs ipad followed by a list whose length is known only at run time, which
    // blake2s cannot take as one list, hence a context of its own.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_blake2s256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, ipad, kBlockLen) == 1;
    for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, inner.data(), &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) std::abort();
  }
  Hash out = blake2s({ByteView(opad, kBlockLen), inner});
  // Both pads are the key XORed with a constant, so they give it away as much as block does.
  wipe(block, sizeof block);
  wipe(ipad, sizeof ipad);
  wipe(opad, sizeof opad);
  wipe(inner.data(), inner.size());
  return out;
}

// Extract, then expand: temp is keyed by the chaining key, and each output is an HMAC under temp
// of the previous output and a counter byte 1, 2 or 3. Asking for out3 does not change the first
// two.
void hkdf(ByteView chaining_key, ByteView input, Key& out1, Key& out2, Key* out3) {
  Hash temp = hmac_blake2s(chaining_key, {input});
  const std::uint8_t one = 1, two = 2, three = 3;
  Hash o1 = hmac_blake2s(temp, {ByteView(&one, 1)});
  Hash o2 = hmac_blake2s(temp, {o1, ByteView(&two, 1)});
  if (out3) {
    Hash o3 = hmac_blake2s(temp, {o2, ByteView(&three, 1)});
    out3->bytes = o3;
    wipe(o3.data(), o3.size());
  }
  out1.bytes = o1;
  out2.bytes = o2;
  wipe(temp.data(), temp.size());
  wipe(o1.data(), o1.size());
  wipe(o2.data(), o2.size());
}

namespace {

// OpenSSL's ChaCha20-Poly1305 (the same IETF construction as libsodium's) is
// the faster one here. The algorithm is fetched once, and each thread keeps
// one cipher context per direction, set up with the algorithm once: a frame
// then only sets its key and nonce (which starts the message afresh), with
// no allocation, no lookup and no reset of the context.
const EVP_CIPHER* chacha20_poly1305() {
  // A local static is initialised once even when threads race for it. A failed fetch stays null,
  // and thread_cipher_context then returns null each time.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return cipher;
}

// The thread's context for encrypting (`encrypting`) or decrypting under
// `key` and `nonce`, ready for the message; null when OpenSSL cannot run it.
EVP_CIPHER_CTX* thread_cipher_context(bool encrypting, const std::uint8_t* key,
                                      const std::uint8_t* nonce) {
  struct Holder {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool has_cipher = false;
    ~Holder() { EVP_CIPHER_CTX_free(ctx); }
  };
  // The contexts are freed when the thread ends. A returned pointer belongs to this thread and is
  // good until the next call for the same direction, which sets a new key and nonce on it.
  thread_local Holder holders[2];
  Holder& h = holders[encrypting ? 1 : 0];
  const EVP_CIPHER* cipher = chacha20_poly1305();
  if (!h.ctx || !cipher) return nullptr;
  // The algorithm goes in on the context's first use only.
  if (EVP_CipherInit_ex2(h.ctx, h.has_cipher ? nullptr : cipher, key, nonce, encrypting ? 1 : 0,
                         nullptr) != 1)
    return nullptr;
  // Set after success, so that a failed first call hands the algorithm over again next time.
  h.has_cipher = true;
  return h.ctx;
}

// OpenSSL takes lengths as int, so n must fit one; a Noise message of at most 65,535 bytes does.
int to_int(std::size_t n) {
  return static_cast<int>(n);
}

}  // namespace

// The associated data goes in first, with a null output, then the text, and the tag lands directly
// behind the ciphertext: a 32-byte key gives 48 bytes. The size of out is a precondition here;
// NoiseTransport::encrypt and write_message check it beforehand.
void encrypt(const Key& k, std::uint64_t n, ByteView ad, ByteView plaintext,
             std::span<std::uint8_t> out) {
  std::uint8_t nonce[12];
  nonce_bytes(n, nonce);
  EVP_CIPHER_CTX* ctx = thread_cipher_context(true, k.bytes.data(), nonce);
  int len = 0;
  bool ok = ctx != nullptr;
  if (ok && !ad.empty())
    ok = EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), to_int(ad.size())) == 1;
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(), to_int(plaintext.size())) == 1;
  }
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, to_int(kTagLen),
                           out.data() + plaintext.size()) == 1;
  // A cipher that OpenSSL cannot run leaves nothing sound to go on with.
  if (!ok) std::abort();
}

bool decrypt(const Key& k, std::uint64_t n, ByteView ad, ByteView ciphertext,
             std::span<std::uint8_t> out) {
  // The order of the tests matters: for fewer than 16 bytes the subtraction would wrap. This
  // return leaves out untouched.
  if (ciphertext.size() < kTagLen || out.size() < ciphertext.size() - kTagLen) return false;
  const std::size_t body = ciphertext.size() - kTagLen;
  std::uint8_t nonce[12];
  nonce_bytes(n, nonce);
  std::uint8_t tag[kTagLen];
  // Copied because the control call takes a pointer to non-const data.
  std::memcpy(tag, ciphertext.data() + body, kTagLen);
  EVP_CIPHER_CTX* ctx = thread_cipher_context(false, k.bytes.data(), nonce);
  int len = 0;
  bool ok = ctx != nullptr &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, to_int(kTagLen), tag) == 1;
  if (ok && !ad.empty())
    ok = EVP_DecryptUpdate(ctx, nullptr, &len, ad.data(), to_int(ad.size())) == 1;
  if (ok && body > 0) {
    ok = EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext.data(), to_int(body)) == 1;
  }
  ok = ok && EVP_DecryptFinal_ex(ctx, out.data() + body, &len) == 1;
  // OpenSSL decrypts before it checks the tag: never leave unauthenticated
  // plaintext behind.
  if (!ok) wipe(out.data(), body);
  return ok;
}

bool x25519(ByteView secret, ByteView public_value, std::span<std::uint8_t, kDhLen> out) {
  // libsodium reads 32 bytes from each pointer without knowing the length, so both views are
  // checked here.
  if (secret.size() != kDhLen || public_value.size() != kDhLen) return false;
  return crypto_scalarmult(out.data(), secret.data(), public_value.data()) == 0;
}

bool NoiseTransport::encrypt(std::uint64_t nonce, ByteView plaintext,
                             std::span<std::uint8_t> out) const {
  // A false return lets the caller give up the connection, whereas the function called below
  // relies on out being large enough.
  if (nonce == kMaxNonce || out.size() < plaintext.size() + kTagLen) return false;
  noise::encrypt(send_, nonce, {}, plaintext, out);
  return true;
}

bool NoiseTransport::decrypt(std::uint64_t nonce, ByteView ciphertext,
                             std::span<std::uint8_t> out) const {
  if (nonce == kMaxNonce) return false;
  return noise::decrypt(receive_, nonce, {}, ciphertext, out);
}

std::optional<HandshakeState> HandshakeState::make(std::string_view protocol_name, bool initiator,
                                                   ByteView prologue, ByteView local_secret) {
  if (protocol_name != kProtocolName || local_secret.size() != kDhLen) return std::nullopt;
  // libsodium runs its portable code until initialised; initialising picks
  // the tuned X25519. Without it the handshake still works, only slower.
  (void)sodium_ready();
  HandshakeState hs;
  hs.initiator_ = initiator;
  // InitializeSymmetric: a name longer than HASHLEN is hashed.
  ByteView name = as_bytes(protocol_name);
  // The supported name has 33 characters, one more than HASHLEN, so it takes the hashing branch.
  if (name.size() <= kHashLen) {
    std::memcpy(hs.h_.data(), name.data(), name.size());
  } else {
    hs.h_ = blake2s({name});
  }
  // ck_ and h_ start equal and then part: ck_ takes in DH results, h_ the prologue and the
  // messages.
  hs.ck_.bytes = hs.h_;
  // The prologue is not sent. Sides with different ones hold different h_, which the initiator
  // notices at the first tag, in the second message.
  hs.mix_hash(prologue);
  hs.s_secret_ = Key(local_secret);
  crypto_scalarmult_base(hs.s_public_.data(), hs.s_secret_.bytes.data());
  return hs;
}

// The Key members wipe themselves. Moving a state copies its keys, and the source's copy is wiped
// when the source is destroyed.
HandshakeState::~HandshakeState() {
  wipe(h_.data(), h_.size());
}

// Counting from 0, the initiator writes messages 0 and 2 and the responder message 1. A state at
// 99 counts as finished, so it is nobody's turn.
bool HandshakeState::is_my_turn() const {
  if (is_finished()) return false;
  bool initiator_turn = next_message_ % 2 == 0;
  return initiator_turn == initiator_;
}

void HandshakeState::mix_hash(ByteView data) {
  h_ = blake2s({h_, data});
}

// The nonce counter may restart at 0 because k_ is new; has_k_ stays set from the first DH
// onwards.
void HandshakeState::mix_key(ByteView input) {
  Key ck, temp_k;
  hkdf(ck_.bytes, input, ck, temp_k);
  ck_ = ck;
  k_ = temp_k;
  has_k_ = true;
  n_ = 0;
}

bool HandshakeState::dh_and_mix(ByteView secret, ByteView public_value) {
  std::array<std::uint8_t, kDhLen> shared{};
  bool ok = x25519(secret, public_value, shared);
  if (ok) mix_key(shared);
  wipe(shared.data(), shared.size());
  return ok;
}

// Before the first DH there is no key and the text goes out as it is, without a tag. The return
// value is the number of bytes placed in out.
std::size_t HandshakeState::encrypt_and_hash(ByteView plaintext, std::span<std::uint8_t> out) {
  std::size_t len = plaintext.size();
  if (has_k_) {
    // h_ is the associated data and must still be the hash before this ciphertext; mixing first
    // would break the tag for the peer, which decrypts before it mixes.
    encrypt(k_, n_, h_, plaintext, out);
    ++n_;
    len += kTagLen;
  } else if (len > 0) {
    std::memmove(out.data(), plaintext.data(), len);
  }
  mix_hash(out.first(len));
  return len;
}

// A failed tag leaves h_ and n_ as they were. What gets mixed is the ciphertext, matching
// encrypt_and_hash.
bool HandshakeState::decrypt_and_hash(ByteView ciphertext, std::span<std::uint8_t> out) {
  if (has_k_) {
    if (!decrypt(k_, n_, h_, ciphertext, out)) return false;
    ++n_;
  } else if (!ciphertext.empty()) {
    std::memmove(out.data(), ciphertext.data(), ciphertext.size());
  }
  mix_hash(ciphertext);
  return true;
}

std::optional<std::size_t> HandshakeState::write_message(ByteView payload,
                                                         std::span<std::uint8_t> out) {
  if (!is_my_turn()) return std::nullopt;
  const MessagePattern& pattern = kXX[next_message_];
  // Work out the length first so that nothing is written past `out`.
  std::size_t need = 0;
  bool keyed = has_k_;
  for (int i = 0; i < pattern.count; ++i) {
    switch (pattern.tokens[i]) {
      case Token::E:
        need += kDhLen;
        break;
      case Token::S:
        need += kDhLen + (keyed ? kTagLen : 0);
        break;
      default:
        // A DH token adds no bytes but sets a key, so later fields carry a tag. With empty
        // payloads the three messages take 32, 32 + 48 + 16 = 96 and 48 + 16 = 64 bytes.
        keyed = true;
        break;
    }
  }
  need += payload.size() + (keyed ? kTagLen : 0);
  if (need > out.size() || need > kMaxMessageLen) return std::nullopt;

  next_message_ = 99;  // unusable unless the whole message is made
  std::size_t pos = 0;
  for (int i = 0; i < pattern.count; ++i) {
    switch (pattern.tokens[i]) {
      case Token::E:
        if (!solvenby::os_random(e_secret_.bytes)) return std::nullopt;
        crypto_scalarmult_base(e_public_.data(), e_secret_.bytes.data());
        has_e_ = true;
        std::memcpy(out.data() + pos, e_public_.data(), kDhLen);
        mix_hash(e_public_);
        pos += kDhLen;
        break;
      case Token::S:
        pos += encrypt_and_hash(s_public_, out.subspan(pos));
        break;
      // The peer's ephemeral is present by turn order: these DH tokens stand in messages 1 and 2,
      // each written after reading a message that carries E.
      case Token::EE:
        if (!dh_and_mix(e_secret_.bytes, *remote_ephemeral_)) return std::nullopt;
        break;
      case Token::ES:  // responder writes: DH(s, re)
        if (!dh_and_mix(s_secret_.bytes, *remote_ephemeral_)) return std::nullopt;
        break;
      case Token::SE:  // initiator writes: DH(s, re)
        if (!dh_and_mix(s_secret_.bytes, *remote_ephemeral_)) return std::nullopt;
        break;
    }
  }
  pos += encrypt_and_hash(payload, out.subspan(pos));
  // The index of the pattern just written, plus one; next_message_ itself holds 99 by now.
  next_message_ = static_cast<int>(&pattern - kXX) + 1;
  return pos;
}

std::optional<std::size_t> HandshakeState::read_message(ByteView message,
                                                        std::span<std::uint8_t> payload_out) {
  if (is_finished() || is_my_turn()) return std::nullopt;
  const MessagePattern& pattern = kXX[next_message_];
  next_message_ = 99;  // unusable unless the whole message is accepted
  for (int i = 0; i < pattern.count; ++i) {
    switch (pattern.tokens[i]) {
      case Token::E: {
        if (message.size() < kDhLen) return std::nullopt;
        PublicKey re{};
        std::memcpy(re.data(), message.data(), kDhLen);
        remote_ephemeral_ = re;
        mix_hash(re);
        message = message.subspan(kDhLen);
        break;
      }
      case Token::S: {
        // The static key comes encrypted in this pattern, 32 + 16 = 48 bytes, since EE or an
        // earlier message has set a key.
        std::size_t len = kDhLen + (has_k_ ? kTagLen : 0);
        if (message.size() < len) return std::nullopt;
        PublicKey rs{};
        // remote_static_ is set after the tag has verified, so a forged field does not reach it.
        if (!decrypt_and_hash(message.first(len), rs)) return std::nullopt;
        remote_static_ = rs;
        message = message.subspan(len);
        break;
      }
      case Token::EE:
        if (!dh_and_mix(e_secret_.bytes, *remote_ephemeral_)) return std::nullopt;
        break;
      case Token::ES:  // initiator reads: DH(e, rs)
        if (!dh_and_mix(e_secret_.bytes, *remote_static_)) return std::nullopt;
        break;
      case Token::SE:  // responder reads: DH(e, rs)
        if (!dh_and_mix(e_secret_.bytes, *remote_static_)) return std::nullopt;
        break;
    }
  }
  // What is left is the payload and its tag. In a 96-byte second message 96 - 32 - 48 = 16 bytes
  // remain, an empty payload.
  if (has_k_ && message.size() < kTagLen) return std::nullopt;
  std::size_t payload_len = message.size() - (has_k_ ? kTagLen : 0);
  if (payload_len > payload_out.size()) return std::nullopt;
  if (!decrypt_and_hash(message, payload_out)) return std::nullopt;
  next_message_ = static_cast<int>(&pattern - kXX) + 1;
  return payload_len;
}

std::optional<NoiseTransport> HandshakeState::into_transport() const {
  // is_finished also holds for 99, so the test for exactly 3 keeps a failed handshake from
  // yielding keys.
  if (!is_finished() || next_message_ != 3) return std::nullopt;
  Key k1, k2;
  // Both sides derive the same k1 and k2; the initiator flag decides which one sends, so one
  // side's sending key is the other's receiving key.
  hkdf(ck_.bytes, {}, k1, k2);
  return NoiseTransport(k1, k2, initiator_);
}

}  // namespace solvenby::noise
