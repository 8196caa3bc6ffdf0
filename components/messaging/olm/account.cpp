/*
 * Wraps libolm's accounts and sessions in owners that can be moved but not copied, taking and
 * giving raw bytes while the library's base64 stays inside. An Account holds our identity and
 * prekeys; a Session is begun from it, outbound with another's keys or inbound from their first
 * message, and then encrypts and decrypts. Both live in a Secret buffer that the library's handle
 * points into, and pickles carry them to storage and back. Using a session changes it, so it has
 * to be pickled again afterwards. Failures come back as a ChatError, or as an empty or zero value
 * where a method returns no Result.
 */
#include "messaging/olm/account.h"

#include <olm/olm.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>

namespace solvenby::messaging::olm {

namespace {

// The pickles' key: fixed, as the store's seal protects them.
constexpr std::array<std::uint8_t, 32> kPickleKey{};

ChatError identity_damaged() {
  return ChatError::damage("identity");
}

// Unpadded standard base64, the library's form of keys and messages.
Secret to_base64(ByteView bytes) {
  // The length counts the terminating zero: 32 bytes give 43 characters and n is 44, so the last
  // byte is cut off below. Empty input gives n of 1 and an empty text.
  const std::size_t n = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  Secret out(n);
  sodium_bin2base64(reinterpret_cast<char*>(out.data()), n, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  // Without its terminator.
  return Secret(out.view().first(n - 1));
}

// Strict: refuses characters outside the alphabet, padding and non-zero
// trailing bits, so every byte string has exactly one text.
std::optional<Secret> from_base64(std::string_view text, std::size_t max_bytes) {
  Secret out(max_bytes);
  std::size_t len = 0;
  const char* end = nullptr;
  // Because end is passed in, the library stops at a character it doesn't know and still reports
  // success. Comparing end with the end of the text is what refuses "AAA=", where it stops at the
  // padding.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  return Secret(out.view().first(len));
}

std::optional<Hash256> key_from_base64(std::string_view text) {
  auto raw = from_base64(text, 32);
  // A shorter text can decode without error, so the length is checked as well: a key is exactly 32
  // bytes, or 43 characters.
  if (!raw || raw->size() != 32) return std::nullopt;
  return Hash256::from(raw->view());
}

std::string_view text_of(const Secret& s) {
  return s.text();
}

// The string values in the library's small JSON texts of keys: each value
// follows `":"`. The texts hold only key ids and base64 keys, never escapes.
std::vector<std::string_view> json_values(std::string_view json) {
  std::vector<std::string_view> out;
  // {"curve25519":{"A":"k1","B":"k2"}} gives k1 and k2: the outer name is followed by a brace and
  // so doesn't match. The search goes on from the closing quote of the value just taken.
  for (std::size_t at = json.find("\":\""); at != std::string_view::npos; at = json.find("\":\"", at)) {
    const std::size_t start = at + 3;
    const std::size_t end = json.find('"', start);
    // A value without its closing quote ends the walk, and those found before it are kept.
    if (end == std::string_view::npos) break;
    out.push_back(json.substr(start, end - start));
    at = end;
  }
  return out;
}

// The name is matched with its quotes and the colon, so it can't match part of a longer name. The
// result points into json, which has to outlive it.
std::optional<std::string_view> json_value_of(std::string_view json, std::string_view name) {
  const std::string pattern = "\"" + std::string(name) + "\":\"";
  const std::size_t at = json.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + pattern.size();
  const std::size_t end = json.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return json.substr(start, end - start);
}

// The library asks for no random bytes in some steps, such as encrypting again on a sending chain
// already begun. An empty buffer therefore counts as filled, without asking the source.
bool fill_secret(const RandomSource& random, Secret& buf) {
  return buf.empty() || random.fill(buf.span());
}

std::vector<Hash256> keys_of(std::string_view json) {
  std::vector<Hash256> out;
  // Values that aren't a 32-byte key are left out, so the result can be shorter than the list in
  // the text.
  for (std::string_view v : json_values(json))
    if (auto k = key_from_base64(v)) out.push_back(*k);
  return out;
}

}  // namespace

// Account.

Account::Account() : memory_(olm_account_size()), account_(olm_account(memory_.data())) {}

// The handle points into memory_, so the two move together, which relies on the buffer keeping its
// address. Setting the source's handle to null keeps its destructor from clearing an account that
// is now ours.
Account::Account(Account&& o) noexcept : memory_(std::move(o.memory_)), account_(o.account_) {
  o.account_ = nullptr;
}

Account& Account::operator=(Account&& o) noexcept {
  if (this != &o) {
    // Our old account is cleared while its buffer still exists; after the next line the handle
    // would point into memory we no longer hold.
    if (account_) olm_clear_account(account_);
    memory_ = std::move(o.memory_);
    account_ = o.account_;
    o.account_ = nullptr;
  }
  return *this;
}

// The body runs before memory_ is released, so the handle is still valid here. It is null after a
// move.
Account::~Account() {
  if (account_) olm_clear_account(account_);
}

Result<Account, ChatError> Account::create(const RandomSource& random) {
  Account a;
  Secret rnd(olm_create_account_random_length(a.account_));
  if (!fill_secret(random, rnd)) return fail(ChatError::of(ChatError::Kind::Random));
  if (olm_create_account(a.account_, rnd.data(), rnd.size()) == olm_error()) return fail(identity_damaged());
  return a;
}

Result<Account, ChatError> Account::from_pickle(ByteView pickle) {
  Account a;
  Secret copy(pickle);  // the library destroys its input
  if (olm_unpickle_account(a.account_, kPickleKey.data(), kPickleKey.size(), copy.data(), copy.size()) ==
      olm_error())
    return fail(identity_damaged());
  return a;
}

// An empty Secret stands for failure, which copy() tests for.
Secret Account::pickle() const {
  Secret out(olm_pickle_account_length(account_));
  const std::size_t n = olm_pickle_account(account_, kPickleKey.data(), kPickleKey.size(), out.data(), out.size());
  if (n == olm_error()) return Secret();
  return n == out.size() ? std::move(out) : Secret(out.view().first(n));
}

// Goes through a pickle because the handle is tied to its buffer. The copy is independent: keys
// generated or removed in one don't show in the other.
Result<Account, ChatError> Account::copy() const {
  const Secret p = pickle();
  if (p.empty()) return fail(identity_damaged());
  return from_pickle(p.view());
}

Hash256 Account::curve25519() const {
  Secret json(olm_account_identity_keys_length(account_));
  const std::size_t n = olm_account_identity_keys(account_, json.data(), json.size());
  // On failure, here or in decoding, the caller gets an all-zero key and no error.
  if (n == olm_error()) return Hash256{};
  auto v = json_value_of(text_of(json).substr(0, n), "curve25519");
  auto k = v ? key_from_base64(*v) : std::nullopt;
  return k ? *k : Hash256{};
}

Hash256 Account::ed25519() const {
  Secret json(olm_account_identity_keys_length(account_));
  const std::size_t n = olm_account_identity_keys(account_, json.data(), json.size());
  if (n == olm_error()) return Hash256{};
  auto v = json_value_of(text_of(json).substr(0, n), "ed25519");
  auto k = v ? key_from_base64(*v) : std::nullopt;
  return k ? *k : Hash256{};
}

// The signature arrives as 86 characters of base64 and is returned as 64 bytes. If signing or
// decoding fails it stays all zero.
Ed25519Signature Account::sign(ByteView message) const {
  Ed25519Signature out{};
  std::string sig(olm_account_signature_length(account_), '\0');
  const std::size_t n = olm_account_sign(account_, message.data(), message.size(), sig.data(), sig.size());
  if (n == olm_error()) return out;
  auto raw = from_base64(std::string_view(sig).substr(0, n), 64);
  if (raw && raw->size() == 64) std::copy_n(raw->data(), 64, out.begin());
  return out;
}

Result<void, ChatError> Account::generate_one_time_keys(std::size_t count, const RandomSource& random) {
  Secret rnd(olm_account_generate_one_time_keys_random_length(account_, count));
  if (!fill_secret(random, rnd)) return fail(ChatError::of(ChatError::Kind::Random));
  if (olm_account_generate_one_time_keys(account_, count, rnd.data(), rnd.size()) == olm_error())
    return fail(identity_damaged());
  return {};
}

// The library lists only keys not yet marked, so these have to be read before
// mark_keys_as_published; afterwards the list is empty until more are generated.
std::vector<Hash256> Account::unpublished_one_time_keys() const {
  std::string json(olm_account_one_time_keys_length(account_), '\0');
  const std::size_t n = olm_account_one_time_keys(account_, json.data(), json.size());
  if (n == olm_error()) return {};
  return keys_of(std::string_view(json).substr(0, n));
}

// This marks the current fallback key too, after which unpublished_fallback_key returns nothing.
void Account::mark_keys_as_published() {
  olm_account_mark_keys_as_published(account_);
}

std::size_t Account::max_one_time_keys() const {
  return olm_account_max_number_of_one_time_keys(account_);
}

// Called after an inbound session has been made, as the session names the key it used. Until then
// the account keeps the private half and the key could open another session.
Result<void, ChatError> Account::remove_one_time_keys(const Session& session) {
  if (olm_remove_one_time_keys(account_, session.raw()) == olm_error())
    return fail(ChatError::damage("one-time key"));
  return {};
}

// The library removes a one-time key only by way of a session that used it. So a throwaway account
// starts a session to us with this key, its first message is opened here as an inbound session,
// and that session points out the key to remove.
Result<void, ChatError> Account::remove_one_time_key(const Hash256& key, const RandomSource& random) {
  const auto missing = fail(ChatError::damage("one-time key"));
  Account scratch = SOLVENBY_TRY(create(random));
  Session out = SOLVENBY_TRY(Session::outbound(scratch, curve25519(), key, random));
  static constexpr std::uint8_t kOne = 0;
  // The first message carries the keys that an inbound session is built from, so one has to be
  // encrypted. Its one-byte text isn't decrypted.
  const Message first = SOLVENBY_TRY(out.encrypt(ByteView(&kOne, 1), random));
  auto in = Session::inbound(*this, scratch.curve25519(), first.body);
  // Opening fails when the account doesn't hold the key, so a key already removed is reported as
  // damage.
  if (!in) return missing;
  if (!remove_one_time_keys(*in)) return missing;
  return {};
}

// The former key is kept as the previous one, so messages begun with it still open until
// forget_old_fallback_key is called.
Result<void, ChatError> Account::generate_fallback_key(const RandomSource& random) {
  Secret rnd(olm_account_generate_fallback_key_random_length(account_));
  if (!fill_secret(random, rnd)) return fail(ChatError::of(ChatError::Kind::Random));
  if (olm_account_generate_fallback_key(account_, rnd.data(), rnd.size()) == olm_error())
    return fail(identity_damaged());
  return {};
}

std::optional<Hash256> Account::unpublished_fallback_key() const {
  std::string json(olm_account_unpublished_fallback_key_length(account_), '\0');
  const std::size_t n = olm_account_unpublished_fallback_key(account_, json.data(), json.size());
  if (n == olm_error()) return std::nullopt;
  const auto keys = keys_of(std::string_view(json).substr(0, n));
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

// From here on a first message made with the previous fallback key can no longer be opened, so
// call it once such messages are no longer expected.
void Account::forget_old_fallback_key() {
  olm_account_forget_old_fallback_key(account_);
}

// Session.

Session::Session() : memory_(olm_session_size()), session_(olm_session(memory_.data())) {}

// As with Account, the handle points into the buffer and both change owner together.
Session::Session(Session&& o) noexcept : memory_(std::move(o.memory_)), session_(o.session_) {
  o.session_ = nullptr;
}

Session& Session::operator=(Session&& o) noexcept {
  if (this != &o) {
    // Cleared before the buffer is replaced, for the same reason as in Account.
    if (session_) olm_clear_session(session_);
    memory_ = std::move(o.memory_);
    session_ = o.session_;
    o.session_ = nullptr;
  }
  return *this;
}

Session::~Session() {
  if (session_) olm_clear_session(session_);
}

// Our account isn't changed by this. A fallback key goes in the place of the one-time key, as
// apply_roster does.
Result<Session, ChatError> Session::outbound(const Account& ours, const Hash256& their_identity,
                                             const Hash256& their_one_time_key, const RandomSource& random) {
  Session s;
  Secret rnd(olm_create_outbound_session_random_length(s.session_));
  if (!fill_secret(random, rnd)) return fail(ChatError::of(ChatError::Kind::Random));
  const Secret identity = to_base64(their_identity.view());
  const Secret one_time = to_base64(their_one_time_key.view());
  if (olm_create_outbound_session(s.session_, ours.raw(), identity.data(), identity.size(), one_time.data(),
                                  one_time.size(), rnd.data(), rnd.size()) == olm_error())
    return fail(ChatError::unreadable("olm"));
  return s;
}

// Making the session neither decrypts the message nor uses up the one-time key: the caller still
// has to call decrypt and remove_one_time_keys.
Result<Session, ChatError> Session::inbound(Account& ours, const Hash256& their_identity, ByteView prekey_body) {
  Session s;
  const Secret identity = to_base64(their_identity.view());
  // Not const, as the library writes over the message it is given.
  Secret message = to_base64(prekey_body);
  if (olm_create_inbound_session_from(s.session_, ours.raw(), identity.data(), identity.size(), message.data(),
                                      message.size()) == olm_error())
    return fail(ChatError::unreadable("olm"));
  return s;
}

Result<Session, ChatError> Session::from_pickle(ByteView pickle) {
  Session s;
  // A copy, because unpickling destroys its input and the caller's bytes are only a view.
  Secret copy(pickle);
  if (olm_unpickle_session(s.session_, kPickleKey.data(), kPickleKey.size(), copy.data(), copy.size()) ==
      olm_error())
    return fail(ChatError::damage("session"));
  return s;
}

Secret Session::pickle() const {
  Secret out(olm_pickle_session_length(session_));
  const std::size_t n = olm_pickle_session(session_, kPickleKey.data(), kPickleKey.size(), out.data(), out.size());
  if (n == olm_error()) return Secret();
  return n == out.size() ? std::move(out) : Secret(out.view().first(n));
}

// These are the bytes of the library's base64 text, not decoded as keys are.
Bytes Session::id() const {
  std::string id(olm_session_id_length(session_), '\0');
  const std::size_t n = olm_session_id(session_, id.data(), id.size());
  if (n == olm_error()) return {};
  return to_bytes(std::string_view(id).substr(0, n));
}

// Until this is true, our outgoing messages are of the first kind, which lets the other side build
// its session from any of them.
bool Session::has_received_message() const {
  return olm_session_has_received_message(session_) != 0;
}

bool Session::matches_inbound(const Hash256& their_identity, ByteView prekey_body) const {
  const Secret identity = to_base64(their_identity.view());
  Secret message = to_base64(prekey_body);
  // Compared with 1 exactly, because the library's error value isn't zero and would otherwise
  // count as a match.
  return olm_matches_inbound_session_from(session_, identity.data(), identity.size(), message.data(),
                                          message.size()) == 1;
}

Result<Message, ChatError> Session::encrypt(ByteView plaintext, const RandomSource& random) {
  // Type 0 is a first message that can open a session, 1 an ordinary one. It travels beside the
  // body, since decrypt needs it to read the bytes.
  const std::size_t type = olm_encrypt_message_type(session_);
  if (type == olm_error()) return fail(ChatError::of(ChatError::Kind::Decrypt));
  Secret rnd(olm_encrypt_random_length(session_));
  if (!fill_secret(random, rnd)) return fail(ChatError::of(ChatError::Kind::Random));
  std::string text(olm_encrypt_message_length(session_, plaintext.size()), '\0');
  const std::size_t n =
      olm_encrypt(session_, plaintext.data(), plaintext.size(), rnd.data(), rnd.size(), text.data(), text.size());
  if (n == olm_error()) return fail(ChatError::of(ChatError::Kind::Decrypt));
  // The text's own length is ample room for the bytes: 100 characters decode to 75.
  auto body = from_base64(std::string_view(text).substr(0, n), n);
  if (!body) return fail(ChatError::of(ChatError::Kind::Decrypt));
  return Message{static_cast<std::uint8_t>(type), Bytes(body->view().begin(), body->view().end())};
}

Result<Secret, ChatError> Session::decrypt(const Message& message) {
  // Only types 0 and 1 exist, so another value is refused before it reaches the library.
  if (message.type > 1) return fail(ChatError::unreadable("decrypt"));
  Secret text = to_base64(message.body);  // the library destroys its input
  // The plaintext is never longer than the ciphertext inside the body, so
  // the body's length is room enough and spares asking the library, which
  // checks the room itself.
  Secret plain(message.body.size());
  // Success moves the session on and uses up the message key, so the same message can't be
  // decrypted twice.
  const std::size_t n = olm_decrypt(session_, message.type, text.data(), text.size(), plain.data(), plain.size());
  if (n == olm_error()) return fail(ChatError::unreadable("decrypt"));
  // The body also holds headers and padding, so the text is normally shorter than the buffer and
  // is cut to its real length.
  return n == plain.size() ? std::move(plain) : Secret(plain.view().first(n));
}

}  // namespace solvenby::messaging::olm
