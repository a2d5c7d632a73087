/*
 * Pins down how parse_strict reads JSON: it refuses an object that repeats a member name, keeps
 * members in document order and returns failures as text instead of throwing. The texts run
 * through it directly, and the results are checked by their dump() or their error message. For
 * syntax errors the message must equal that of nlohmann::ordered_json, less the part that quotes
 * the input. The tests share no state and can run in any order.
 */
#include "base/json_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sorvik::jsonutil::parse_strict;

// The reader's message without the "; last read: '…'" it adds for a token
// it could not read (the tokens below hold no quote).
std::string without_quoted_token(std::string message) {
  const auto start = message.find("; last read: '");
  if (start == std::string::npos) return message;
  // The marker is 14 characters long, so start + 14 is the first one after the opening quote and
  // the search finds the closing one.
  const auto end = message.find('\'', start + 14);
  // Removes the closing quote as well but leaves what follows it, such as "; expected string
  // literal".
  return message.erase(start, end + 1 - start);
}

TEST(ParseStrict, RefusesDuplicateMemberNamesWithinOneObject) {
  const struct {
    const char* name;
    std::string text;
    std::string key;
  } cases[] = {
      {"top level", R"({"konto":1,"konto":2})", "konto"},
      {"top level, apart", R"({"konto":1,"x":0,"konto":1})", "konto"},
      {"nested", R"({"daten":{"passwort":"a","passwort":"b"}})", "passwort"},
      {"object inside array", R"([{"name":"a"},{"name":"b","name":"c"}])", "name"},
      {"outer key repeated after a nested object", R"({"k":{"k":1},"k":2})", "k"},
      {"outer key repeated after a deeper nesting", R"({"a":{"b":{"c":1}},"x":[{"a":1}],"a":3})", "a"},
      {"same key once escaped", R"({"salz":1,"\u0073alz":2})", "salz"},
      {"empty key twice", R"({"":1,"":2})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_strict(c.text);
    // The streamed text is evaluated only if the assertion fails, and then parsed does hold a
    // value to dump.
    ASSERT_FALSE(parsed.has_value()) << "accepted: " << parsed->dump();
    EXPECT_NE(parsed.error().find("\"" + c.key + "\""), std::string::npos) << parsed.error();
  }
}

TEST(ParseStrict, AcceptsTheSameNameInDifferentObjects) {
  for (const std::string text : {
           R"({"a":{"k":1},"b":{"k":2}})",
           R"([{"k":1},{"k":2}])",
           R"({"k":{"k":{"k":1}}})",
           R"({"a":{"b":1},"b":2})",
           R"({"a":1,"A":2})",
           R"({"eintraege":[{"name":"x","passwort":"1"},{"name":"y","passwort":"2"}],"name":"Sicherung"})",
       }) {
    SCOPED_TRACE(text);
    const auto parsed = parse_strict(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Works as a text comparison because the inputs are written without spaces, just as dump()
    // writes them. The case with a before A would come back reversed if the members were sorted.
    EXPECT_EQ(parsed->dump(), text) << "members must come back in document order";
  }
}

// The reader's own message is passed on, so its line and column reach the user.
TEST(ParseStrict, SyntaxErrorsCarryTheReadersLineAndColumn) {
  // Columns count from 1, and input that ends too early is reported one past its last character:
  // "{" gives column 2.
  const struct {
    std::string text;
    std::string position;
  } cases[] = {
      {"", "line 1, column 1"},
      {"{", "line 1, column 2"},
      {R"({"a":1,})", "line 1, column 8"},
      {"{\n  \"a\": 1,\n  \"b\": \n}", "line 4, column 1"},
      {"{} x", "line 1, column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_strict(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().find(c.position), std::string::npos) << parsed.error();
    std::string plain;
    // Reads the same text with the library directly to get the message to compare with. If the
    // library accepted it, plain would begin with "accepted: " and the comparison below would fail
    // and show why.
    try {
      plain = "accepted: " + nlohmann::ordered_json::parse(c.text).dump();
    } catch (const nlohmann::ordered_json::parse_error& e) {
      plain = e.what();
    }
    EXPECT_EQ(parsed.error(), without_quoted_token(plain));
  }
}

// The reader quotes the token it stopped in; in a request that can be part
// of a password. The position, the reason and what was expected remain.
TEST(ParseStrict, ErrorsDoNotQuoteTheText) {
  // The positions show where the reader stopped: in the first text, seven characters come before
  // geheim, which fills columns 8 to 13, so the control character is in column 14.
  const struct {
    std::string text;
    std::string message;  // after the reader's prefix "[json.exception.parse_error.101] parse error at "
  } cases[] = {
      {"{\"pw\":\"geheim\x01\"}",
       "line 1, column 14: syntax error while parsing value - invalid string: control character U+0001 (SOH) must be "
       "escaped to \\u0001"},
      {"{\"pw\":\"geheim",
       "line 1, column 14: syntax error while parsing value - invalid string: missing closing quote"},
      {"{\"pw\":\"geh\\u00zz\"}",
       "line 1, column 15: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
      {"{\"geheim\x02\":1}",
       "line 1, column 9: syntax error while parsing object key - invalid string: control character U+0002 (STX) must "
       "be escaped to \\u0002; expected string literal"},
      {"{\"pw\":geheim}", "line 1, column 7: syntax error while parsing value - invalid literal"},
      {"[1, geheim\x7F]", "line 1, column 5: syntax error while parsing value - invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_strict(c.text);
    ASSERT_FALSE(parsed.has_value());
    // Compares the whole message, so any leftover piece of the input would make the case fail.
    EXPECT_EQ(parsed.error(), "[json.exception.parse_error.101] parse error at " + c.message);
  }
}

TEST(ParseStrict, ReadsOnlyTheGivenView) {
  // The first object is exactly 7 characters long and is followed by another one, not by a
  // terminator. Reading past the end of the view would meet that second object and fail.
  const std::string buffer = R"({"a":1}{"a":2})";
  const auto parsed = parse_strict(std::string_view(buffer).substr(0, 7));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->dump(), R"({"a":1})");
}

}  // namespace
