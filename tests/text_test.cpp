/*
 * Four tables-and-loops tests pin down how text is decoded from doubtful UTF-8 and how blanks are
 * cut from its ends. One decoding table drives three of them: the whole-string decoder, the walk
 * by code point and the validity check must agree on every row. A second table drives the three
 * trim functions. Both tables are assembled from the byte constants above them at start-up, in
 * order of definition, so a constant must stay above the table that uses it.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sorvik::text::decode_utf8_lossy;
using sorvik::text::is_valid_utf8;
using sorvik::text::trim;
using sorvik::text::trim_end;
using sorvik::text::trim_start;

// Spelled as bytes so that a hex escape never swallows a following letter.
const std::string kFffd = "\xEF\xBF\xBD";
const std::string kNbsp = "\xC2\xA0";               // U+00A0
const std::string kNel = "\xC2\x85";                // U+0085
const std::string kOgham = "\xE1\x9A\x80";          // U+1680
const std::string kEmSpace = "\xE2\x80\x83";        // U+2003
const std::string kHairSpace = "\xE2\x80\x8A";      // U+200A, last of the U+2000 block
const std::string kZwsp = "\xE2\x80\x8B";           // U+200B, not White_Space
const std::string kLineSep = "\xE2\x80\xA8";        // U+2028
const std::string kNarrowNbsp = "\xE2\x80\xAF";     // U+202F
const std::string kMathSpace = "\xE2\x81\x9F";      // U+205F
const std::string kIdeographic = "\xE3\x80\x80";    // U+3000
const std::string kMongolianVs = "\xE1\xA0\x8E";    // U+180E, no longer White_Space
const std::string kBom = "\xEF\xBB\xBF";            // U+FEFF, not White_Space
// E2 82 80 differs from U+2000 (E2 80 80) in the middle byte only, so a trimmer that judged by the
// lead and last bytes would wrongly drop it.
const std::string kSubscriptZero = "\xE2\x82\x80";  // U+2080, shares a lead byte with U+2000
const std::string kEmoji = "\xF0\x9F\x98\x80";      // U+1F600
const std::string kAUmlaut = "\xC3\xA4";

// Builds the expected text for n separate replacements, so fffd(3) is nine bytes. The count
// follows the maximal subparts: E2 82 at the end is the start of a possible character and gives
// one, while in E0 80 80 the first 80 may not follow E0, so each byte stands alone and gives
// three.
std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

// The texts are std::string and not C strings because one row holds a NUL byte, which would
// otherwise end the text after its first letter.
struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Whenever `expected` equals `input`, the input is well-formed; the table
// therefore also drives is_valid_utf8.
const std::vector<DecodeCase> kDecodeCases = {
    {"empty", "", ""},
    {"ascii", "LIST_END", "LIST_END"},
    {"nul byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"two three four byte", kAUmlaut + "\xE2\x82\xAC" + kEmoji, kAUmlaut + "\xE2\x82\xAC" + kEmoji},
    {"smallest two byte U+0080", "\xC2\x80", "\xC2\x80"},
    {"largest two byte U+07FF", "\xDF\xBF", "\xDF\xBF"},
    {"smallest three byte U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
    {"just below surrogates U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"just above surrogates U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
    {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
    {"smallest four byte U+10000", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
    {"largest code point U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"replacement char itself is valid", kFffd, kFffd},
    {"lone FF", "\xFF", fffd(1)},
    {"FF between ascii", std::string("a\xFF") + "b", "a" + fffd(1) + "b"},
    {"lone continuation byte", "\x80", fffd(1)},
    {"two continuation bytes", "\x80\xBF", fffd(2)},
    {"truncated two byte at end", "\xC3", fffd(1)},
    {"truncated three byte at end", "\xE2\x82", fffd(1)},
    {"truncated four byte at end", "\xF0\x9F\x98", fffd(1)},
    {"truncated three byte before ascii", std::string("\xE2\x82") + "A", fffd(1) + "A"},
    {"truncated four byte before ascii", std::string("\xF0\x9F\x98") + "A", fffd(1) + "A"},
    {"truncated before a valid char", "\xE2\x82" + kAUmlaut, fffd(1) + kAUmlaut},
    {"two lead bytes in a row", "\xC3\xC3\xA4", fffd(1) + kAUmlaut},
    {"overlong C0 80", "\xC0\x80", fffd(2)},
    {"overlong C1 BF", "\xC1\xBF", fffd(2)},
    {"overlong three byte E0 80 80", "\xE0\x80\x80", fffd(3)},
    {"overlong three byte E0 9F BF", "\xE0\x9F\xBF", fffd(3)},
    {"overlong four byte F0 80 80 80", "\xF0\x80\x80\x80", fffd(4)},
    {"overlong four byte F0 8F BF BF", "\xF0\x8F\xBF\xBF", fffd(4)},
    {"high surrogate ED A0 80", "\xED\xA0\x80", fffd(3)},
    {"low surrogate ED BF BF", "\xED\xBF\xBF", fffd(3)},
    {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", fffd(4)},
    {"F5 lead", "\xF5\x80\x80\x80", fffd(4)},
    {"F8 five byte form", "\xF8\x88\x80\x80\x80", fffd(5)},
    {"FE", "\xFE", fffd(1)},
    {"latin-1 e acute alone", "\xE9", fffd(1)},
    {"latin-1 word", std::string("caf\xE9"), "caf" + fffd(1)},
    {"latin-1 e acute before ascii", std::string("\xE9t\xE9"), fffd(1) + "t" + fffd(1)},
    // The worked example of the Unicode standard (U+FFFD substitution of
    // maximal subparts): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
    {"unicode standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
};

// In the last row F1 80 80, E1 80 and C2 are three cut-off sequences in a row, hence fffd(3)
// before the b; the lone 80 gives one before the c, and 80 BF, two bytes that cannot start
// anything, give two before the d.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const std::string decoded = decode_utf8_lossy(c.input);
    EXPECT_EQ(decoded, c.expected);
    // Checked on the decoder's own output, so it also covers a row whose expected text was entered
    // wrongly.
    EXPECT_TRUE(is_valid_utf8(decoded)) << "lossy decoding must always yield valid UTF-8";
  }
}

// Walking code point by code point and writing each back gives what the
// lossy decoding gives: the same subparts become one U+FFFD each.
TEST(NextCodePoint, WalksAsLossyDecodingReplaces) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    std::string rebuilt;
    // The loop has no step of its own: next_code_point moves `at` past what it has read. It must
    // consume at least one byte even for invalid input, or the test would never end.
    for (std::size_t at = 0; at < c.input.size();)
      sorvik::text::append_utf8(rebuilt, sorvik::text::next_code_point(c.input, at));
    EXPECT_EQ(rebuilt, c.expected);
  }
  // What no decoding yields still comes out well-formed.
  for (const char32_t bad : {U'\xD800', U'\xDFFF', U'\x110000'}) {
    // The three values are both ends of the surrogate range and the first one above U+10FFFF;
    // UTF-8 has no form for them, so append_utf8 has to write the replacement character.
    std::string out;
    sorvik::text::append_utf8(out, bad);
    EXPECT_EQ(out, kFffd) << static_cast<std::uint32_t>(bad);
  }
}

TEST(IsValidUtf8, AgreesWithLossyDecoding) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // Equality with the expected text is the measure, not the absence of U+FFFD: that character
    // typed in properly is valid and appears in the table as its own row.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

// Each row states what remains after trimming both ends, only the start and only the end. For two
// blanks on either side of OK, `start` keeps the two behind it and `end` the two before it.
struct TrimCase {
  const char* name;
  std::string input;
  std::string both;
  std::string start;
  std::string end;
};

const std::vector<TrimCase> kTrimCases = {
    {"empty", "", "", "", ""},
    {"only ascii blanks", " \t\r\n\v\f", "", "", ""},
    {"plain word", "OK", "OK", "OK", "OK"},
    {"spaces around", "  OK  ", "OK", "OK  ", "  OK"},
    {"carriage return before line end", "OK\r", "OK", "OK\r", "OK"},
    {"tab around", "\tERR: x\t", "ERR: x", "ERR: x\t", "\tERR: x"},
    {"inner blanks kept", " a  b ", "a  b", "a  b ", " a  b"},
    {"nbsp", kNbsp + "x" + kNbsp, "x", "x" + kNbsp, kNbsp + "x"},
    {"ideographic space", kIdeographic + "x" + kIdeographic, "x", "x" + kIdeographic, kIdeographic + "x"},
    {"em space", kEmSpace + "x" + kEmSpace, "x", "x" + kEmSpace, kEmSpace + "x"},
    {"mixed unicode blanks", kNbsp + " " + kIdeographic + "x y" + kEmSpace + "\r", "x y", "x y" + kEmSpace + "\r",
     kNbsp + " " + kIdeographic + "x y"},
    {"other White_Space", kNel + kOgham + kHairSpace + "x" + kLineSep + kNarrowNbsp + kMathSpace, "x",
     "x" + kLineSep + kNarrowNbsp + kMathSpace, kNel + kOgham + kHairSpace + "x"},
    {"only unicode blanks", kNbsp + kIdeographic + kEmSpace, "", "", ""},
    {"zero width space kept", kZwsp + "x" + kZwsp, kZwsp + "x" + kZwsp, kZwsp + "x" + kZwsp, kZwsp + "x" + kZwsp},
    {"zero width space shields blanks", " " + kZwsp + " ", kZwsp, kZwsp + " ", " " + kZwsp},
    {"byte order mark kept", kBom + "x" + kBom, kBom + "x" + kBom, kBom + "x" + kBom, kBom + "x" + kBom},
    {"mongolian vowel separator kept", kMongolianVs, kMongolianVs, kMongolianVs, kMongolianVs},
    {"U+2080 kept", kSubscriptZero, kSubscriptZero, kSubscriptZero, kSubscriptZero},
    {"unit separator is not a blank", "\x1F", "\x1F", "\x1F", "\x1F"},
    {"inverted exclamation U+00A1 kept", "\xC2\xA1", "\xC2\xA1", "\xC2\xA1", "\xC2\xA1"},
    {"blank after two byte char", kAUmlaut + " ", kAUmlaut, kAUmlaut + " ", kAUmlaut},
    {"blank before four byte char", " " + kEmoji, kEmoji, kEmoji, " " + kEmoji},
    {"four byte char before blank", kEmoji + kNbsp, kEmoji, kEmoji + kNbsp, kEmoji},
};

// Trimming stops at the first character that is not White_Space, so a zero width space shields
// nothing but itself: in blank, U+200B, blank both outer blanks go and it stays. Rows with
// multi-byte neighbours make sure that the backward scan steps over whole characters and cuts none
// in half.
TEST(Trim, RemovesUnicodeWhiteSpaceOnlyAtTheRequestedEnds) {
  for (const auto& c : kTrimCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.input), c.both);
    EXPECT_EQ(trim_start(c.input), c.start);
    EXPECT_EQ(trim_end(c.input), c.end);
  }
}

}  // namespace
