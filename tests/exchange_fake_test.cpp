// The exchange against a scripted transport: the paths a pseudo-terminal
// cannot produce (a failing write, a clean end of stream) and what exactly
// goes over the wire.
#include <gtest/gtest.h>

#include <deque>

#include "serial/exchange.hpp"

namespace {

using namespace std::chrono_literals;
using sorvik::serial::ExchangeOptions;
using sorvik::serial::kNoAnswer;
using sorvik::serial::Lines;
using sorvik::serial::ReadResult;
using sorvik::serial::send_command_blocking;
using sorvik::serial::send_commands_blocking;

// One Script carries both directions of a test: the first four fields say what the transport and
// port will do, the rest record what the exchange did. ScriptedTransport hands the same reference
// on to each ScriptedPort it opens, so the record can still be read after the port is gone. The
// Script must therefore outlive both.
struct Script {
  std::string open_error;   // non-empty: open fails with it
  std::string write_error;  // non-empty: write fails with it
  // Taken from the front, one per read call; once empty, each further read is a time-out.
  std::deque<ReadResult> reads;
  // Needs one entry for each Kind::data in reads, in the same order, because read() takes the
  // front without asking whether there is one.
  std::deque<std::string> chunks;  // data for the reads of Kind::data
  // Observed:
  std::string written;
  bool dtr_asked = false;
  // Rises in the port's constructor and falls in its destructor, so 0 after a run means closed;
  // opened only ever rises.
  int open_ports = 0;
  int opened = 0;
  int discarded = 0;  // input dropped between two exchanges
};

class ScriptedPort final : public sorvik::serial::SerialPort {
 public:
  explicit ScriptedPort(Script& script) : script_(script) {
    ++script_.open_ports;
    ++script_.opened;
  }
  ~ScriptedPort() override { --script_.open_ports; }
  // Fails on every call, so each reply the tests expect also shows that the exchange carries on
  // without DTR.
  std::expected<void, std::string> set_dtr() override {
    script_.dtr_asked = true;
    return std::unexpected(std::string("Inappropriate ioctl for device"));
  }
  std::expected<void, std::string> write_all(std::string_view bytes, std::chrono::milliseconds) override {
    // Checked before anything is recorded: a failed write leaves written empty, which the "write
    // fails" case of the second test relies on.
    if (!script_.write_error.empty()) return std::unexpected(script_.write_error);
    script_.written.append(bytes);
    return {};
  }
  void discard_input() override { ++script_.discarded; }
  ReadResult read(std::span<char> buffer, std::chrono::milliseconds) override {
    // Returned at once without waiting out the limit, so a silent stick costs the test no real
    // time.
    if (script_.reads.empty()) return {ReadResult::Kind::timeout, 0, {}};
    ReadResult next = script_.reads.front();
    script_.reads.pop_front();
    if (next.kind == ReadResult::Kind::data) {
      const std::string chunk = script_.chunks.front();
      script_.chunks.pop_front();
      // The length comes from the chunk, not from the buffer, so scripted chunks must stay shorter
      // than the buffer the exchange reads into.
      chunk.copy(buffer.data(), chunk.size());
      // Replaces the 0 that data() put there; "GET_" is reported as 4 bytes.
      next.count = chunk.size();
    }
    return next;
  }

 private:
  Script& script_;
};

class ScriptedTransport final : public sorvik::serial::Transport {
 public:
  explicit ScriptedTransport(Script& script) : script_(script) {}
  std::expected<std::unique_ptr<sorvik::serial::SerialPort>, std::string> open(
      const std::string&, const sorvik::serial::SerialSettings& settings) override {
    // Checked on every opening, also on one that is about to fail.
    EXPECT_EQ(settings.baud_rate, 9600);
    EXPECT_EQ(settings.data_bits, 8);
    // No ScriptedPort is made on this path, so opened and dtr_asked keep their initial values.
    if (!script_.open_error.empty()) return std::unexpected(script_.open_error);
    return std::make_unique<ScriptedPort>(script_);
  }

 private:
  Script& script_;
};

Script open_fails(std::string error) {
  Script script;
  script.open_error = std::move(error);
  return script;
}

Script write_fails(std::string error) {
  Script script;
  script.write_error = std::move(error);
  return script;
}

Script port_gives(std::deque<ReadResult> reads, std::deque<std::string> chunks) {
  Script script;
  script.reads = std::move(reads);
  script.chunks = std::move(chunks);
  return script;
}

ReadResult data() { return {ReadResult::Kind::data, 0, {}}; }
ReadResult end() { return {ReadResult::Kind::end_of_stream, 0, {}}; }
ReadResult failure() { return {ReadResult::Kind::error, 0, "Input/output error"}; }

TEST(ExchangeScripted, OutcomesByWhatThePortDoes) {
  struct Case {
    const char* name;
    Script script;
    std::expected<Lines, std::string> expected;
  };
  const auto lines = [](Lines l) { return std::expected<Lines, std::string>(std::move(l)); };
  // std::unexpect puts the text on the error side, so that it compares equal to a failed exchange.
  const auto message = [](std::string m) { return std::expected<Lines, std::string>(std::unexpect, std::move(m)); };
  // In the last case "GET_" and "END\r\nOK\n" join to "GET_END", and the "OK" behind it must not
  // show up. A clean end of stream keeps a last line without line feed, but blank lines alone
  // count as no answer. A failed read loses even the complete line before it.
  std::vector<Case> cases = {
      {"open fails", open_fails("Device or resource busy"),
       message("Verbindung zu P fehlgeschlagen: Device or resource busy")},
      {"write fails", write_fails("Input/output error"),
       message("Senden an den Stick fehlgeschlagen: Input/output error")},
      {"stream ends after lines without end line",
       port_gives({data(), end()}, {"ACCOUNT:0;NAME:a;AUTO:1\nACCOUNT:1;NAME:b;AUTO:0"}),
       lines({"ACCOUNT:0;NAME:a;AUTO:1", "ACCOUNT:1;NAME:b;AUTO:0"})},
      {"stream ends before any line", port_gives({data(), end()}, {"\r\n  \n"}), message(std::string(kNoAnswer))},
      {"read fails after lines", port_gives({data(), failure()}, {"ACCOUNT:0;NAME:a;AUTO:1\n"}),
       message(std::string(kNoAnswer))},
      {"reply across reads, bytes after the end line unread", port_gives({data(), data()}, {"GET_", "END\r\nOK\n"}),
       lines({"GET_END"})},
  };
  // Not const: the run empties the queues of c.script and writes its record there.
  for (auto& c : cases) {
    ScriptedTransport transport(c.script);
    ExchangeOptions options;
    options.settle = 0ms;
    options.transport = &transport;
    const auto reply = send_command_blocking("P", "STATUS", options);
    EXPECT_EQ(reply, c.expected) << c.name;
    EXPECT_EQ(c.script.open_ports, 0) << c.name << ": the port must be closed on every path";
    if (c.script.open_error.empty()) {
      EXPECT_TRUE(c.script.dtr_asked) << c.name;  // asked for, and its failure ignored
    }
    if (c.script.open_error.empty() && c.script.write_error.empty()) {
      EXPECT_EQ(c.script.written, "STATUS\n") << c.name;  // one line feed, no carriage return
    }
  }
}

// Several commands over one opening: each goes out after the reply to the
// one before; the first failure ends the run before the next is sent.
TEST(ExchangeScripted, CommandsOverOneOpening) {
  struct Case {
    const char* name;
    Script script;
    std::string written;
    // One entry per command that was tried; a single entry means the run ended at the first.
    std::vector<std::expected<Lines, std::string>> replies;
  };
  const auto lines = [](Lines l) { return std::expected<Lines, std::string>(std::move(l)); };
  const auto message = [](std::string m) { return std::expected<Lines, std::string>(std::unexpect, std::move(m)); };
  std::vector<Case> cases = {
      {"both answered",
       port_gives({data(), data()}, {"READY\r\n", "ACCOUNT:0;NAME:a;AUTO:1\nLIST_END\n"}),
       "STATUS\nLIST\n",
       {lines({"READY"}), lines({"ACCOUNT:0;NAME:a;AUTO:1", "LIST_END"})}},
      {"silent to the first", port_gives({}, {}), "STATUS\n", {message(std::string(kNoAnswer))}},
      {"write fails",
       write_fails("Input/output error"),
       "",
       {message("Senden an den Stick fehlgeschlagen: Input/output error")}},
      {"open fails",
       open_fails("Device or resource busy"),
       "",
       {message("Verbindung zu P fehlgeschlagen: Device or resource busy")}},
  };
  // With {} for reads the first read times out: "STATUS\n" is written, one kNoAnswer comes back
  // and "LIST" never goes out.
  for (auto& c : cases) {
    ScriptedTransport transport(c.script);
    ExchangeOptions options;
    options.settle = 0ms;
    options.transport = &transport;
    const std::vector<std::string> commands = {"STATUS", "LIST"};
    const auto replies = send_commands_blocking("P", commands, options);
    EXPECT_EQ(replies, c.replies) << c.name;
    EXPECT_EQ(c.script.written, c.written) << c.name;
    // Two commands still count as one opening.
    EXPECT_EQ(c.script.opened, c.script.open_error.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(c.script.open_ports, 0) << c.name << ": the port must be closed on every path";
    // Input is dropped only between two commands, so a run that ends at its first never gets
    // there.
    EXPECT_EQ(c.script.discarded, c.replies.size() == 2 ? 1 : 0) << c.name;
  }
  // A line break in any command sends nothing at all.
  Script untouched;
  // This default script would open and write without error, so opened staying 0 shows that the
  // commands are checked before the port is touched.
  ScriptedTransport transport(untouched);
  ExchangeOptions options;
  options.transport = &transport;
  // The valid "STATUS" in front must not go out either; the whole run gives one failure, not one
  // per command.
  const std::vector<std::string> smuggled = {"STATUS", "LIST\nDEL:0"};
  const auto replies = send_commands_blocking("P", smuggled, options);
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_FALSE(replies[0]);
  EXPECT_EQ(untouched.opened, 0);
}

}  // namespace
