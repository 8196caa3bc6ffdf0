/*
 * Builds epee answers byte by byte, runs them through the reader and the decoders, and compares
 * the values or the exact error text that come back, so rewording an error message breaks tests
 * here. Many tests walk a table of named cases and print the name on a mismatch. The reader is
 * driven through callbacks: `root` hands over one field at a time, and the callback reads it,
 * descends into it or returns `Next::Continue` to have it passed over. Where the reader offers a
 * fast way to take a value whole, the same bytes are also read the slow way and the two results
 * must agree. The tests share only constants and small helpers, so they can run in any order.
 */
#include "monero_daemon_rpc/bin_rpc/epee.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monero_daemon_rpc/hex_fields.h"
#include "monero_daemon_rpc/testing/epee_writer.h"

namespace solvenby::monero_daemon_rpc::epee {
namespace {

using namespace epee_testing;

// An encoding the commitment check accepts, used as the `mask` of a good output. GetOuts also
// compares it with the decoded commitment, byte for byte.
const Bytes kBasePoint = [] {
  Bytes b(32, 0x66);
  b[0] = 0x58;
  return b;
}();
// Little-endian, so the low byte 0xED comes first and 0x7F last: 2^255 - 19. A reduced y is below
// p, which makes this the smallest value that is out of range.
const Bytes kNonCanonical = [] {  // y = p, the field's modulus
  Bytes b(32, 0xFF);
  b[0] = 0xED;
  b[31] = 0x7F;
  return b;
}();

// `display()` puts the kind of error around the message, as in "invalid node (...)", while the
// `text` member compared in some tests is the bare message.
std::string err(const DaemonTransportError& e) { return e.display(); }

// Folds success and failure into one string, so a table can hold either outcome in a single `want`
// column.
std::string status_of(const Bytes& a) {
  auto r = decode_status(a);
  return r ? "ok" : err(r.error());
}

TEST(EpeeReader, HeaderAndStatus) {
  const std::string bad_status = "invalid node (epee `status` wasn't \"OK\")";
  const std::string wrong = "invalid node (epee answer with a field of the wrong type)";
  struct Case {
    const char* name;
    Bytes answer;
    std::string want;
  };
  const Bytes h = header();
  // The signature takes the first 8 bytes and the version is the byte at index 8. Seven bytes
  // therefore fail as truncated, eight pass the signature but have no version, and setting `v2[8]`
  // changes the version alone.
  Bytes seven(h.begin(), h.begin() + 7);
  Bytes eight(h.begin(), h.begin() + 8);
  Bytes v2 = header();
  v2[8] = 2;
  Bytes bad_sig = answer({str_field("status", "OK")});
  bad_sig[0] = 0x02;
  // In the type numbers 5 is a u64, 6 a u32, 10 a string and 12 an object; 13 is refused. A row
  // built with `cat` rather than `answer` states its own field count, so it can claim more than it
  // holds. "after the status" announces 3 fields and supplies one plus a stray byte, yet passes
  // because decoding ends at the first status. Fields before the status must still be skipped
  // correctly, so a string claiming 40 bytes, or a type whose size isn't known, fails first.
  const Case cases[] = {
      {"empty", {}, "invalid node (epee answer truncated (8 bytes needed))"},
      {"seven bytes", seven, "invalid node (epee answer truncated (8 bytes needed))"},
      {"signature only", eight, "invalid node (epee answer of unsupported version (no version))"},
      {"version 2", cat({v2, object({})}), "invalid node (epee answer of unsupported version 2)"},
      {"bad signature", bad_sig, "invalid node (epee answer with a bad header)"},
      {"OK", answer({str_field("status", "OK")}), "ok"},
      {"ok", answer({str_field("status", "ok")}), bad_status},
      {"Ok", answer({str_field("status", "Ok")}), bad_status},
      {"OK and a space", answer({str_field("status", "OK ")}), bad_status},
      {"empty status", answer({str_field("status", "")}), bad_status},
      {"array of one OK", answer({array_field("status", 10, {str_value("OK")})}), "ok"},
      {"array of two", answer({array_field("status", 10, {str_value("OK"), str_value("OK")})}),
       wrong},
      {"as a number", answer({u64_field("status", 1)}), wrong},
      {"missing", answer({u64_field("height", 1)}),
       "invalid node (expected field status but it wasn't present)"},
      {"first status counts", answer({str_field("status", "OK"), str_field("status", "BUSY")}),
       "ok"},
      {"after the status nothing is read",
       cat({header(), varint(3), str_field("status", "OK"), Bytes{0x00}}), "ok"},
      {"a truncated field before it",
       cat({header(), varint(2), head("x", 10), varint(40), Bytes{'a'}}),
       "invalid node (epee answer truncated (40 bytes needed))"},
      {"an unknown type before it", answer({head("x", 13), str_field("status", "OK")}),
       "invalid node (epee answer with unknown type 13)"},
      {"an empty key", answer({head("", 5)}), "invalid node (epee answer with an empty key)"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(c.answer), c.want) << c.name;
}

// Objects nested inside a skipped field: the reader's 102 places hold the
// root, each object's field list and each value being read.
TEST(EpeeReader, NestingLimit) {
  // "deep" at the root holding `levels` nested objects, the innermost
  // holding `leaf`; then the status the decoder looks for.
  auto nested = [](int levels, const Bytes& leaf) {
    // Builds from the inside out: the leaf's object comes first and each turn wraps it in another
    // object under the key "o". The status comes after "deep", so the decoder has to skip the
    // whole nest to reach it.
    Bytes inner = object({leaf});
    for (int i = 0; i < levels; ++i) inner = object({cat({head("o", 12), inner})});
    return answer({cat({head("deep", 12), inner}), str_field("status", "OK")});
  };
  // Places: the root's fields 1, "deep" and its object 2, each level 2,
  // the leaf's value 1 (and 1 more for an object's fields): 49 levels and
  // a number fill the 102 places exactly; an empty object there is one too
  // many.
  EXPECT_EQ(status_of(nested(49, u64_field("n", 1))), "ok");
  // 1 + 2 + 49 * 2 + 2 = 103 places, against 102 for the number above.
  EXPECT_EQ(status_of(nested(49, object_field("n", {}))),
            "invalid node (epee answer nested too deep)");
  // One level fewer frees two places: 1 + 2 + 48 * 2 + 2 = 101, so the same empty object now fits.
  EXPECT_EQ(status_of(nested(48, object_field("n", {}))), "ok");
}

// An object read whole gives what visiting it field by field gives; any
// other object is left as it was, for the visit to read (or refuse) it,
// and the walk goes on after it in the same place either way.
TEST(EpeeReader, PlainObjectsAsVisited) {
  using K = PlainField::Kind;
  // The 4 is the exact length asked of "hash", which is why a hash of 3 bytes isn't plain below.
  // "blob" gives no length and may be 3 or 300 bytes long.
  const std::vector<PlainField> pair{{"blob", K::String}, {"hash", K::String, 4}};
  const std::vector<PlainField> list{{"indices", K::U64Array}};
  struct Case {
    const char* name;
    Bytes o;  // the field "o"
    // A reference to `pair` or `list`, which must therefore be declared before the table and
    // outlive it.
    const std::vector<PlainField>& want;
    bool plain;
  };
  const Bytes blob = bytes_field("blob", Bytes{1, 2, 3});
  const Bytes hash = bytes_field("hash", Bytes{9, 8, 7, 6});
  // `plain` is true only for an exact match: the same keys in the order of `want`, no field more
  // or less, and the very types asked for. Not plain doesn't mean invalid. Fields in the other
  // order, a one-element array for a string, or a lone u64 for an array are still left to the
  // visit, which has looser rules. The cut-short rows claim more than they hold (40 bytes with 1
  // present, 3 numbers with 1 present) and must fail the same way on both paths.
  const Case cases[] = {
      {"the two strings", object_field("o", {blob, hash}), pair, true},
      {"a long string", object_field("o", {bytes_field("blob", Bytes(300, 5)), hash}), pair, true},
      {"two objects", array_field("o", 12, {object({blob, hash}), object({blob, hash})}), pair, true},
      {"in the other order", object_field("o", {hash, blob}), pair, false},
      {"a field more", object_field("o", {blob, hash, u64_field("x", 1)}), pair, false},
      {"a field less", object_field("o", {blob}), pair, false},
      {"a hash of 3 bytes", object_field("o", {blob, bytes_field("hash", Bytes{1, 2, 3})}), pair, false},
      {"another key", object_field("o", {bytes_field("blop", Bytes{1}), hash}), pair, false},
      {"a shorter key", object_field("o", {bytes_field("blo", Bytes{1}), hash}), pair, false},
      {"an array of one string", object_field("o", {array_field("blob", 10, {str_value("ab")}), hash}),
       pair, false},
      {"a number for the string", object_field("o", {u64_field("blob", 1), hash}), pair, false},
      {"a string cut short", cat({head("o", 12), varint(2), head("blob", 10), varint(40), Bytes{1}}),
       pair, false},
      {"not an object", str_field("o", "abc"), pair, false},
      {"u64s", object_field("o", {array_field("indices", 5, {le64(1), le64(UINT64_MAX)})}), list, true},
      {"no u64s", object_field("o", {array_field("indices", 5, {})}), list, true},
      {"u32s", object_field("o", {array_field("indices", 6, {Bytes{1, 0, 0, 0}})}), list, false},
      {"one u64, no array", object_field("o", {u64_field("indices", 3)}), list, false},
      {"u64s cut short", cat({head("o", 12), varint(1), head("indices", 0x85), varint(3), le64(1)}),
       list, false},
  };
  // What one walk leaves behind. `after` tells whether the field following "o" was reached, which
  // shows that the reader stood at the right place once "o" was done.
  struct Seen {
    std::string outcome;
    std::vector<Bytes> values;
    bool plain = false;
    bool after = false;
  };
  // With `try_plain` each object is first offered to `plain_object` and visited only if that
  // declines; without it each is visited. The visit alone is the reference for the other.
  auto read = [](const Bytes& a, const std::vector<PlainField>& want, bool try_plain) {
    Seen seen;
    Reader r(a);
    auto w = r.root([&](Field& f) -> Step {
      if (f.key() == "after") seen.after = true;
      if (f.key() != "o") return Next::Continue;
      // One turn per object, so an array of two objects goes round twice. Either path has to use
      // up an element or return, or the loop wouldn't end.
      while (f.left() > 0) {
        if (try_plain) {
          // Values of an object that turns out not plain are set aside.
          std::vector<Bytes> given;
          // The callback can run for early fields before a later one shows the object isn't plain.
          // With {blob, hash, x}, values may already have been given when the extra field is met,
          // so they go to `seen` only once `p` is set.
          auto p = f.plain_object(want, [&](std::size_t i, ByteView b) {
            EXPECT_EQ(i, given.size());
            given.emplace_back(b.begin(), b.end());
            return Next::Continue;
          });
          if (p) {
            EXPECT_EQ(*p, Next::Continue);
            seen.plain = true;
            seen.values.insert(seen.values.end(), given.begin(), given.end());
            continue;
          }
        }
        // Reached when the whole read declined or wasn't tried. It starts from the object's
        // beginning, so it relies on `plain_object` having put the reader back where it was.
        auto o = f.object([&](Field& g) -> Step {
          for (const PlainField& p : want) {
            if (g.key() != p.key) continue;
            // `single_string` also takes an array holding one string, and no length is checked
            // here, so this path reads objects that the whole read turns down.
            auto b = p.kind == K::String ? g.single_string() : g.u64_elements();
            if (!b) return fail(b.error());
            seen.values.emplace_back(b->begin(), b->end());
          }
          return Next::Continue;
        });
        if (!o) return fail(o.error());
      }
      return Next::Continue;
    });
    seen.outcome = w ? "ok" : w.error().text();
    return seen;
  };
  for (const Case& c : cases) {
    const Bytes a = answer({c.o, str_field("after", "x")});
    const Seen whole = read(a, c.want, true);
    const Seen visited = read(a, c.want, false);
    EXPECT_EQ(whole.plain, c.plain) << c.name;
    EXPECT_EQ(whole.outcome, visited.outcome) << c.name;
    EXPECT_EQ(whole.after, visited.after) << c.name;
    // Only a plain case has to succeed. For the others it is enough that both walks end alike, be
    // it in "ok" or in the same error.
    if (c.plain) {
      EXPECT_EQ(whole.outcome, "ok") << c.name;
      EXPECT_TRUE(whole.after) << c.name;
    }
    // A field met twice in the visit is taken twice; the order of the
    // values read whole is the order of `want`, which the visit meets.
    if (whole.outcome == "ok") {
      EXPECT_EQ(whole.values, visited.values) << c.name;
    }
  }
  // A value that stops the read stops the walk there.
  const Bytes a = answer({object_field("o", {cat({head("blob", 10), str_value("ab")}), u64_field("x", 1)}),
                          str_field("after", "x")});
  const std::vector<PlainField> two{{"blob", K::String}, {"x", K::String}};
  Reader r(a);
  std::vector<std::size_t> given;
  bool after = false;
  std::optional<Next> got;
  auto w = r.root([&](Field& f) -> Step {
    if (f.key() == "after") after = true;
    if (f.key() != "o") return Next::Continue;
    got = f.plain_object(two, [&](std::size_t i, ByteView) {
      given.push_back(i);
      return Next::Stop;
    });
    // Hands the callback's `Stop` on to `root`, which then doesn't offer "after". An empty `got`
    // would let the walk go on, and the checks below would fail.
    return got.value_or(Next::Continue);
  });
  ASSERT_TRUE(w);
  // Stopping early is a success that carries `Next::Stop`, not an error.
  EXPECT_EQ(*w, Next::Stop);
  EXPECT_EQ(got, Next::Stop);
  EXPECT_EQ(given, std::vector<std::size_t>{0});
  EXPECT_FALSE(after);
}

// Reading an object whole takes the places a visit would: at the deepest
// level a visit can still open, it reads; one deeper it is left to the
// visit, which refuses it.
TEST(EpeeReader, PlainObjectsWithinTheNestingLimit) {
  const std::vector<PlainField> want{{"n", PlainField::Kind::U64Array}};
  // Like the nest in NestingLimit, but with no status, since the reader is driven directly. The
  // innermost value is an array of one u64, which takes one place as a single number does.
  auto nested = [](int levels) {
    Bytes inner = object({array_field("n", 5, {le64(1)})});
    for (int i = 0; i < levels; ++i) inner = object({cat({head("o", 12), inner})});
    return answer({cat({head("deep", 12), inner})});
  };
  auto read = [&](int levels, bool try_plain) {
    const Bytes a = nested(levels);
    Reader r(a);
    bool plain = false;
    // A `std::function` because the callback passes itself to `f.object` for the next level, which
    // a lambda held in an `auto` variable can't do by name.
    std::function<Step(Field&)> descend = [&](Field& f) -> Step {
      if (f.key() == "deep" || f.key() == "o") {
        // The innermost object holds "n" rather than "o".
        if (try_plain && f.plain_object(want, [](std::size_t, ByteView) { return Next::Continue; })) {
          plain = true;
          return Next::Continue;
        }
        auto o = f.object(descend);
        if (!o) return fail(o.error());
      }
      // In the visit "n" ends up here unread, so the reader skips its value and still needs a
      // place for it.
      return Next::Continue;
    };
    auto w = r.root(descend);
    return std::make_pair(w ? std::string("ok") : w.error().text(), plain);
  };
  // 49 levels come to 1 + 2 + 98 + 1 = 102 places, exactly the limit. 50 levels would need 104, so
  // the whole read must decline and leave the error to the visit.
  EXPECT_EQ(read(49, true), std::make_pair(std::string("ok"), true));
  EXPECT_EQ(read(49, false).first, "ok");
  EXPECT_EQ(read(50, true), std::make_pair(std::string("epee answer nested too deep"), false));
  EXPECT_EQ(read(50, false).first, "epee answer nested too deep");
}

// Reading a field's u64 elements at once gives what reading them one by
// one gives: the same values after any already read, or the same failure.
TEST(EpeeReader, U64ElementsAtOnceAsOneByOne) {
  struct Case {
    const char* name;
    Bytes answer;
    std::uint64_t first_alone;  // elements read one by one before the rest
  };
  // A u64 array whose count claims one element more than is there.
  const Bytes short_array = cat({header(), varint(1), head("v", 5 | 0x80), varint(3), le64(1), le64(2)});
  // An empty array passes whatever its element type, as there is no element to be of the wrong
  // type. The string is eight characters long, the size of one u64, so its length doesn't set it
  // apart from a number. The cut-short array is read both from its start and after one good
  // element, since the fast path must find the missing bytes from either position.
  const Case cases[] = {
      {"three", answer({array_field("v", 5, {le64(7), le64(1ull << 40), le64(UINT64_MAX)})}), 0},
      {"the rest after one", answer({array_field("v", 5, {le64(7), le64(8), le64(9)})}), 1},
      {"a single value", answer({u64_field("v", 4)}), 0},
      {"empty of another type", answer({array_field("v", 6, {})}), 0},
      {"u32 elements", answer({array_field("v", 6, {Bytes{1, 0, 0, 0}})}), 0},
      {"a string", answer({str_field("v", "12345678")}), 0},
      {"cut short", short_array, 0},
      {"cut short after one", short_array, 1},
  };
  auto read = [](const Bytes& a, std::uint64_t alone, bool at_once) {
    std::vector<std::uint64_t> got;
    Reader r(a);
    auto w = r.root([&](Field& f) -> Step {
      // Moves the field past its first elements, so that `u64_elements` is also tried from the
      // middle of an array and must return just the rest.
      for (std::uint64_t i = 0; i < alone; ++i) {
        auto v = f.u64();
        if (!v) return fail(v.error());
        got.push_back(*v);
      }
      if (at_once) {
        auto b = f.u64_elements();
        if (!b) return fail(b.error());
        for (std::size_t at = 0; at < b->size(); at += 8) {
          std::uint64_t x = 0;
          // The elements come as raw little-endian bytes. `i` runs from 7 down to 0, so the
          // highest byte is shifted in first: the bytes 7, 0, 0, 0, 0, 0, 0, 0 give 7. This relies
          // on the view's size being a multiple of 8.
          for (std::size_t i = 8; i-- > 0;) x = x << 8 | (*b)[at + i];
          got.push_back(x);
        }
        // Taking the elements at once must use up the field, as the loop in the other branch does.
        EXPECT_EQ(f.left(), 0u);
      } else {
        while (f.left() > 0) {
          auto v = f.u64();
          if (!v) return fail(v.error());
          got.push_back(*v);
        }
      }
      return Next::Continue;
    });
    return std::make_pair(w ? std::string("ok") : w.error().text(), got);
  };
  for (const Case& c : cases) {
    // On a failure the values read before it are of no use to anyone.
    const auto at_once = read(c.answer, c.first_alone, true);
    const auto one_by_one = read(c.answer, c.first_alone, false);
    EXPECT_EQ(at_once.first, one_by_one.first) << c.name;
    if (at_once.first == "ok") {
      EXPECT_EQ(at_once.second, one_by_one.second) << c.name;
    }
  }
  // The comparison above would also hold if both ways were wrong alike, so one success and one
  // failure are checked against fixed results.
  EXPECT_EQ(read(cases[0].answer, 0, true).second,
            (std::vector<std::uint64_t>{7, 1ull << 40, UINT64_MAX}));
  EXPECT_EQ(read(short_array, 0, true).first, "epee answer truncated (8 bytes needed)");
}

// A missing `o_indexes` is an empty list here, not an error, unlike a missing `outs` or
// `distributions` in the tests below. A lone u64 counts as a list of one, but a u32 element is
// refused rather than widened.
TEST(EpeeDecoders, OutputIndexes) {
  struct Case {
    const char* name;
    Bytes answer;
    std::vector<std::uint64_t> want;
    bool ok;
  };
  const Case cases[] = {
      {"absent", answer({str_field("status", "OK")}), {}, true},
      {"three", answer({array_field("o_indexes", 5, {le64(7), le64(8), le64(1)})}), {7, 8, 1}, true},
      {"a single value", answer({u64_field("o_indexes", 4)}), {4}, true},
      {"empty of another type", answer({array_field("o_indexes", 6, {})}), {}, true},
      {"a u32 element", answer({array_field("o_indexes", 6, {Bytes{1, 0, 0, 0}})}), {}, false},
  };
  for (const Case& c : cases) {
    auto r = decode_o_indexes(c.answer);
    // Must be an ASSERT: it leaves the test on a mismatch, before `*r` could be read from a result
    // that holds an error.
    ASSERT_EQ(r.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.name;
    }
  }
}

Bytes out_elem(std::vector<Bytes> fields) { return object(fields); }

// The fields of an output that decodes without error. Tests change them by position (2 is the
// mask, 3 the txid, 4 the unlocked flag), so a change of order here has to be carried over to
// them.
std::vector<Bytes> good_out(std::uint64_t height) {
  return {u64_field("height", height), bytes_field("key", Bytes(32, 1)),
          bytes_field("mask", kBasePoint), bytes_field("txid", Bytes(32, 3)),
          bool_field("unlocked", 1)};
}

TEST(EpeeDecoders, GetOuts) {
  const std::string wrong = "invalid node (epee answer with a field of the wrong type)";
  // Puts the extra fields after the good ones, so a repeated key comes second and shows which of
  // the two values is kept.
  auto with = [](std::vector<Bytes> extra) {
    std::vector<Bytes> f = good_out(5);
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  };
  std::vector<Bytes> no_txid = good_out(5);
  no_txid.erase(no_txid.begin() + 3);
  std::vector<Bytes> short_key = good_out(5);
  // The 31-byte key goes first and the good 32-byte key stays behind it. The answer is still
  // refused, so a bad value isn't excused by a later good one under the same key.
  short_key.insert(short_key.begin(), bytes_field("key", Bytes(31, 1)));
  std::vector<Bytes> bad_mask = good_out(5);
  bad_mask[2] = bytes_field("mask", kNonCanonical);
  std::vector<Bytes> locked2 = good_out(5);
  locked2[4] = bool_field("unlocked", 2);
  struct Case {
    const char* name;
    Bytes answer;
    std::uint64_t asked;
    std::string want;
    std::size_t appended;
  };
  // `appended` is the number of entries added to `out`, on failure too. An element that can't be
  // decoded adds nothing in these rows, whereas a wrong count is found only after both elements
  // were appended. Asking for 0 outputs doesn't excuse a missing `outs`; an empty array does pass.
  const Case cases[] = {
      {"one", answer({array_field("outs", 12, {out_elem(good_out(5))})}), 1, "ok", 1},
      {"no outs, none asked", answer({str_field("status", "OK")}), 0,
       "invalid node (expected field outs but it wasn't present)", 0},
      {"empty outs", answer({array_field("outs", 12, {})}), 0, "ok", 0},
      {"unlocked byte 2", answer({array_field("outs", 12, {out_elem(locked2)})}), 1, "ok", 1},
      {"key of 31 bytes first", answer({array_field("outs", 12, {out_elem(short_key)})}), 1,
       wrong, 0},
      {"without txid", answer({array_field("outs", 12, {out_elem(no_txid)})}), 1,
       "invalid node (missing field in output from `get_outs.bin`)", 0},
      {"a non-canonical mask", answer({array_field("outs", 12, {out_elem(bad_mask)})}), 1,
       "invalid node (`get_outs.bin` returned an invalid commitment)", 0},
      {"a string element", answer({array_field("outs", 10, {str_value("x")})}), 1, wrong, 0},
      {"repeated height keeps the later",
       answer({array_field("outs", 12, {out_elem(with({u64_field("height", 77)}))})}), 1, "ok", 1},
      {"one more than asked",
       answer({array_field("outs", 12, {out_elem(good_out(1)), out_elem(good_out(2))})}), 1,
       "invalid node (`get_outs.bin` had a distinct amount of outs than expected)", 2},
  };
  for (const Case& c : cases) {
    std::vector<OutputEntry> out(1);  // an entry already there stays
    auto r = decode_get_outs(c.answer, c.asked, out);
    EXPECT_EQ(r ? "ok" : err(r.error()), c.want) << c.name;
    EXPECT_EQ(out.size(), 1 + c.appended) << c.name;
  }
  std::vector<OutputEntry> out;
  ASSERT_TRUE(decode_get_outs(answer({array_field("outs", 12, {out_elem(locked2)})}), 1, out));
  // The flag was sent as the byte 2, so a byte other than 1 can count as true.
  EXPECT_TRUE(out[0].unlocked);
  EXPECT_EQ(Bytes(out[0].commitment.begin(), out[0].commitment.end()), kBasePoint);
  // The decoder appends, so without this `out[0]` would still be the entry from the call before,
  // with height 5 instead of 77.
  out.clear();
  ASSERT_TRUE(decode_get_outs(
      answer({array_field("outs", 12, {out_elem(with({u64_field("height", 77)}))})}), 1, out));
  EXPECT_EQ(out[0].height, 77u);
}

// One too few and one too many for 10 asked: both directions give the same error, and in both the
// caller's vector has already grown.
TEST(EpeeDecoders, GetOutsCountsAcrossTenAsked) {
  for (std::size_t n : {9u, 11u}) {
    std::vector<Bytes> elems;
    for (std::size_t i = 0; i < n; ++i) elems.push_back(out_elem(good_out(i)));
    std::vector<OutputEntry> out;
    auto r = decode_get_outs(answer({array_field("outs", 12, elems)}), 10, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "`get_outs.bin` had a distinct amount of outs than expected");
    EXPECT_EQ(out.size(), n);  // all decoded and appended first
  }
}

TEST(EpeeDecoders, OutputDistribution) {
  const std::string wrong = "invalid node (epee answer with a field of the wrong type)";
  auto dist = [](std::uint64_t start, std::size_t bytes) {
    Bytes blob;
    // Byte i holds i / 8 + 1, so bytes 0 to 7 are 1, bytes 8 to 15 are 2, and so on. Each group of
    // eight becomes one recognisable number, and 24 bytes make three.
    for (std::size_t i = 0; i < bytes; ++i) blob.push_back(static_cast<std::uint8_t>(i / 8 + 1));
    return std::vector<Bytes>{u64_field("amount", 0), u64_field("start_height", start),
                              bytes_field("distribution", blob)};
  };
  // Each answer goes through two decoders: `first` is what the start height decoder returns,
  // `second` what the value decoder returns for `n` expected values.
  struct Case {
    const char* name;
    Bytes answer;
    std::uint64_t n;
    std::string first;   // start height or error
    std::string second;  // value count or error
  };
  // The two decoders fail independently. A blob of 23 or 25 bytes isn't 3 * 8 = 24, which is an
  // error for the values, while the start height is still read. With neither field present, each
  // decoder names the one it needs. In the last row 2^61 values of 8 bytes would be 2^64 bytes,
  // one more than 64 bits can hold. The count came from the caller, so this is an internal error
  // and not the node's.
  const Case cases[] = {
      {"single object", answer({object_field("distributions", dist(4, 24))}), 3, "4", "3"},
      {"array of one", answer({array_field("distributions", 12, {object(dist(4, 24))})}), 3, "4",
       "3"},
      {"array of two",
       answer({array_field("distributions", 12, {object(dist(4, 24)), object(dist(4, 24))})}), 3,
       wrong, wrong},
      {"23 bytes", answer({object_field("distributions", dist(0, 23))}), 3, "0", wrong},
      {"25 bytes", answer({object_field("distributions", dist(0, 25))}), 3, "0", wrong},
      {"none expected, empty", answer({object_field("distributions", dist(0, 0))}), 0, "0", "0"},
      {"none expected, 8 bytes", answer({object_field("distributions", dist(0, 8))}), 0, "0",
       wrong},
      {"missing", answer({str_field("status", "OK")}), 1,
       "invalid node (expected field distributions but it wasn't present)",
       "invalid node (expected field distributions but it wasn't present)"},
      {"no start or blob", answer({object_field("distributions", {u64_field("amount", 0)})}), 1,
       "invalid node (expected field start_height but it wasn't present)",
       "invalid node (expected field distribution but it wasn't present)"},
      {"too long to count", answer({object_field("distributions", dist(0, 8))}),
       std::uint64_t{1} << 61, "0",
       "internal error (the byte length of the requested distribution can't be represented)"},
  };
  for (const Case& c : cases) {
    auto a = decode_output_distribution_entry(c.answer);
    EXPECT_EQ(a ? std::to_string(*a) : err(a.error()), c.first) << c.name;
    auto b = decode_output_distribution(c.answer, c.n);
    EXPECT_EQ(b ? std::to_string(b->size()) : err(b.error()), c.second) << c.name;
  }
  auto v = decode_output_distribution(answer({object_field("distributions", dist(0, 24))}), 3);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<std::uint64_t>{0x0101010101010101, 0x0202020202020202,
                                            0x0303030303030303}));
}

// Digits of either case are accepted and an empty string gives no bytes. An odd length, a
// character outside the digits and a leading space are all refused with the same message.
TEST(HexFields, BytesAndHashes) {
  EXPECT_EQ(*hex_field_bytes("0A0b"), (Bytes{0x0A, 0x0B}));
  EXPECT_EQ(*hex_field_bytes(""), Bytes{});
  for (const char* bad : {"abc", "0g", " 00"}) {
    EXPECT_EQ(hex_field_bytes(bad).error().text, "expected hex wasn't hex") << bad;
  }
  // 62 and 66 digits are well-formed hex for 31 and 33 bytes, so the length is what fails. 63
  // digits aren't whole bytes and fail earlier, as hex, hence the different message.
  EXPECT_EQ(hex_to_hash(std::string(62, 'a')).error().text, "hash wasn't 32-bytes");
  EXPECT_EQ(hex_to_hash(std::string(66, 'a')).error().text, "hash wasn't 32-bytes");
  EXPECT_EQ(hex_to_hash(std::string(63, 'a')).error().text, "expected hex wasn't hex");
  EXPECT_TRUE(hex_to_hash(std::string(64, 'F')));
}

// A varint keeps its width in the two low bits and the value above them. 4 becomes 4 * 4 = 0x10
// and 63 becomes 0xFC, the largest that fits in one byte. 64 becomes 256 + 3 = 0x0103, written low
// byte first over eight bytes: the writer goes straight from one byte to eight.
TEST(EpeeWriter, VarintsAndBodies) {
  Bytes b;
  put_varint(b, 4);
  put_varint(b, 63);
  put_varint(b, 64);
  EXPECT_EQ(b, (Bytes{0x10, 0xFC, 0x03, 0x01, 0, 0, 0, 0, 0, 0}));
  // Written bodies read back through the reader.
  Bytes body;
  // The calls must follow the order of the format: the header with the number of fields, then the
  // key with its type (5, a u64), then the value that type calls for.
  put_header(body, 1);
  put_name(body, "start_height", 5);
  put_u64(body, 123);
  std::uint64_t got = 0;
  Reader r(body);
  ASSERT_TRUE(r.root([&](Field& f) -> Step {
    got = *f.single_u64();
    return Next::Continue;
  }));
  EXPECT_EQ(got, 123u);
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc::epee
