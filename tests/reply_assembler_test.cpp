/*
 * Feeds byte streams to a ReplyAssembler and checks which text lines come out, when the reply
 * counts as complete and when as overflowed. Bytes go in through feed(), and a last line without a
 * line feed is taken only by finish(). An end line, as judged by is_end_line, closes the reply, so
 * whatever follows it must leave no trace in the result. The table and split cases go through
 * assemble(), which builds a fresh assembler for each run; the others drive one directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/exchange.hpp"

namespace {

using sorvik::serial::is_end_line;
using sorvik::serial::Lines;
using sorvik::serial::ReplyAssembler;

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kNbsp = "\xC2\xA0";

// "OK", "NEW", "READY" and the three _END words must fill the whole line, while "ERR:" and
// "VERSION:" match as prefixes and need their colon. So "ERR:x" ends a reply and "ERR x" does not.
// Matching is case-sensitive and starts at the first byte, which rules out "X OK".
TEST(IsEndLine, RecognisesOnlyTheStickTerminators) {
  const struct {
    std::string line;
    bool end;
  } cases[] = {
      {"OK", true},
      {"ERR:", true},
      {"ERR:x", true},
      {"ERR: Speicher voll", true},
      {"VERSION:1.0 ROLLBACK:2", true},
      {"VERSION:", true},
      {"NEW", true},
      {"READY", true},
      {"GET_END", true},
      {"LIST_END", true},
      {"CONF_END", true},
      {"OKAY", false},
      {"ok", false},
      {"Ok", false},
      {"ERR", false},
      {"ERR x", false},
      {"err:x", false},
      {"VERSION", false},
      {"VERSION 1.0", false},
      {"LIST_END2", false},
      {"LIST_ENDE", false},
      {"NEWS", false},
      {"READY!", false},
      {"X OK", false},
      {"X ERR:", false},
      {"0;Mail;1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(is_end_line(c.line), c.end);
  }
}

struct AssembleCase {
  const char* name;
  std::vector<std::string> chunks;
  // When true, finish() is called after the last chunk, as if no more bytes would come.
  bool finish;
  Lines lines;
  bool complete;
};

// Every chunk is fed even after the reply is complete, which lets the cases show that later chunks
// change nothing.
Lines assemble(const std::vector<std::string>& chunks, bool finish, bool* complete) {
  ReplyAssembler reply;
  for (const auto& chunk : chunks) reply.feed(chunk);
  if (finish) reply.finish();
  *complete = reply.complete();
  return reply.lines();
}

// Without finish() a line counts only once its line feed has arrived: "A\nOK" gives just "A" and
// stays incomplete, and finish() adds "OK" and completes it. Trimming and byte replacement come
// before the end-line test, so "GET_END \r" ends the reply, but "OK\xFF" becomes "OK" plus a
// replacement character and does not.
TEST(ReplyAssembler, CutsTrimsAndStopsAtTheEndLine) {
  const std::vector<AssembleCase> cases = {
      {"crlf end line", {"OK\r\n"}, false, {"OK"}, true},
      {"lines after end line in the same chunk",
       {"0;Mail;1\nLIST_END\n1;Bank;0\nOK\n"},
       false,
       {"0;Mail;1", "LIST_END"},
       true},
      {"lines after end line in a later chunk", {"OK\n", "ERR:spaet\n", "READY\n"}, false, {"OK"}, true},
      {"unterminated rest after end line survives no finish", {"OK\nrest"}, true, {"OK"}, true},
      {"blank and white space lines dropped", {"\n \r\n\t\n" + kNbsp + "\n\r\r\nREADY\n"}, false, {"READY"}, true},
      {"data lines trimmed", {"  0;Mail;1 \r\n\tCONF_END\t\r\n"}, false, {"0;Mail;1", "CONF_END"}, true},
      {"end line after unicode trimming", {kNbsp + "NEW" + kNbsp + "\n"}, false, {"NEW"}, true},
      {"look-alikes do not end",
       {"OKAY\nok\nERR\nERR x\nLIST_END2\nGET_END\n"},
       false,
       {"OKAY", "ok", "ERR", "ERR x", "LIST_END2", "GET_END"},
       true},
      {"error line with blank ends", {"ERR: x\nOK\n"}, false, {"ERR: x"}, true},
      {"version line ends whatever follows on it",
       {"VERSION:1.0 ROLLBACK:2\nOK\n"},
       false,
       {"VERSION:1.0 ROLLBACK:2"},
       true},
      {"invalid bytes become replacement chars",
       {"A\xFFZ\n\xE9t\xE9\nOK\n"},
       false,
       {"A" + kFffd + "Z", kFffd + "t" + kFffd, "OK"},
       true},
      {"invalid byte keeps an end word from matching", {"OK\xFF\n"}, false, {"OK" + kFffd}, false},
      {"only invalid byte is a line", {"\xFF\r\n"}, false, {kFffd}, false},
      {"no end line", {"A\nB\n"}, false, {"A", "B"}, false},
      {"trailing end line without lf needs finish", {"A\nOK"}, false, {"A"}, false},
      {"finish keeps trailing end line", {"A\nOK"}, true, {"A", "OK"}, true},
      {"finish keeps trailing data line", {"A\nB"}, true, {"A", "B"}, false},
      {"finish trims trailing line", {"GET_END \r"}, true, {"GET_END"}, true},
      {"finish drops trailing blank", {"A\n \r"}, true, {"A"}, false},
      {"finish on nothing", {}, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool complete = false;
    // Must run before the next check, because assemble() is what fills in complete.
    EXPECT_EQ(assemble(c.chunks, c.finish, &complete), c.lines);
    EXPECT_EQ(complete, c.complete);
  }
}

TEST(ReplyAssembler, FeedReportsCompletionOnceTheEndLineArrives) {
  ReplyAssembler reply;
  EXPECT_FALSE(reply.feed("0;Mail;1\n"));
  // The unfinished "LIST_" has to be kept until the next feed joins it to "LIST_END".
  EXPECT_FALSE(reply.feed("LIST_"));
  EXPECT_TRUE(reply.feed("END\n"));
  EXPECT_TRUE(reply.feed("1;Bank;0\n")) << "stays complete; later bytes are ignored";
  EXPECT_EQ(reply.take_lines(), (Lines{"0;Mail;1", "LIST_END"}));
}

// Serial reads return arbitrary slices; the result must not depend on them.
TEST(ReplyAssembler, ChunkBoundariesDoNotMatter) {
  // Cuts in these streams fall inside multibyte characters, between CR and LF, inside a truncated
  // sequence and in the text after the end line.
  const std::vector<std::string> streams = {
      "\r\n  Name:M\xC3\xBCller \xF0\x9F\x98\x80\r\n\xE3\x80\x80\n\xE2\x82\xFFx\nGET_END\r\nSTRAY\n",
      "ERR: Konto \xC3\xA4 fehlt\r\nOK\n",
      "0;Mail;1\n1;Bank;0\n\nLIST_END\n",
  };
  for (const auto& stream : streams) {
    SCOPED_TRACE("stream: " + stream);
    bool whole_complete = false;
    // The unsplit run is the yardstick; the splits are compared with it and not with a written-out
    // list.
    const Lines whole = assemble({stream}, false, &whole_complete);
    ASSERT_TRUE(whole_complete);
    // Tries every pair of cut points with i <= j, so empty chunks occur as well. The 28-byte last
    // stream gives 29 * 30 / 2 = 435 splits.
    for (std::size_t i = 0; i <= stream.size(); ++i) {
      for (std::size_t j = i; j <= stream.size(); ++j) {
        bool complete = false;
        const Lines split =
            assemble({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)}, false, &complete);
        ASSERT_EQ(split, whole) << "split at " << i << " and " << j;
        ASSERT_TRUE(complete) << "split at " << i << " and " << j;
      }
    }
    std::vector<std::string> bytes;
    for (const char b : stream) bytes.emplace_back(1, b);
    bool complete = false;
    EXPECT_EQ(assemble(bytes, false, &complete), whole) << "byte by byte";
  }
}

// A lead byte at the end of a feed may still become a valid character, so it must be held back and
// not replaced at once. There is no end line here: lines() can be read before the reply is
// complete.
TEST(ReplyAssembler, MultibyteCharSplitAcrossFeedsIsNotReplaced) {
  ReplyAssembler reply;
  reply.feed("M\xC3");
  reply.feed("\xBC");
  reply.feed("ller \xF0\x9F");
  reply.feed("\x98\x80\n");
  EXPECT_EQ(reply.lines(), (Lines{"M\xC3\xBCller \xF0\x9F\x98\x80"}));
}

TEST(ReplyAssembler, LineLongerThanTheReadBufferSurvives) {
  // 24593 bytes, so with the five bytes after it the stream takes four feeds of 8192, the last one
  // holding 22 bytes.
  const std::string long_line(3 * 8192 + 17, 'x');
  const std::string stream = long_line + "\r\nOK\n";
  for (const std::size_t chunk : {std::size_t{8192}, std::size_t{1000}, stream.size()}) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    ReplyAssembler reply;
    for (std::size_t at = 0; at < stream.size(); at += chunk) reply.feed(std::string_view(stream).substr(at, chunk));
    ASSERT_EQ(reply.lines().size(), 2U);
    EXPECT_EQ(reply.lines()[0], long_line);
    EXPECT_EQ(reply.lines()[1], "OK");
    EXPECT_TRUE(reply.complete());
  }
}

// The line bound is inclusive: exactly kMaxReplyLineBytes still passes, and one byte more
// overflows whether or not a line feed follows.
TEST(ReplyAssembler, TakesNoMoreThanALineOrAReplyMayHold) {
  using sorvik::serial::kMaxReplyBytes;
  using sorvik::serial::kMaxReplyLineBytes;
  const std::string full_line(kMaxReplyLineBytes, 'x');
  const std::string short_line = std::string(100, 'y') + "\n";
  const struct {
    const char* name;
    std::string stream;
    bool overflowed;
  } cases[] = {
      {"longest line", full_line + "\nOK\n", false},
      {"line one byte longer", full_line + "x\nOK\n", true},
      {"line without end beyond the bound", full_line + "x", true},
      {"many short lines beyond the reply bound",
       [&] {
         std::string all;
         while (all.size() <= kMaxReplyBytes) all += short_line;
         return all;
       }(),
       true},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{8192}, std::size_t{777}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      ReplyAssembler reply;
      // Feeding stops at the first overflow, as a reader would give up there.
      for (std::size_t at = 0; at < c.stream.size() && !reply.overflowed(); at += chunk) {
        reply.feed(std::string_view(c.stream).substr(at, chunk));
      }
      // After an overflow, finish() must not make the reply complete.
      reply.finish();
      EXPECT_EQ(reply.overflowed(), c.overflowed);
      EXPECT_EQ(reply.complete(), !c.overflowed);
      // Nothing from past the bound is kept.
      std::size_t kept = 0;
      for (const auto& line : reply.lines()) kept += line.size();
      EXPECT_LE(kept, kMaxReplyBytes);
    }
  }
}

}  // namespace
