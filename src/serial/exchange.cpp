#include "serial/exchange.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"

namespace sorvik::serial {
namespace {

std::atomic<int> g_running_workers{0};

// Command lines and replies may carry passwords; clear copies we own.
void wipe(std::string& text) {
  secret::wipe(text);
  text.clear();
}

// The ports held in this process. Waiters are served in arrival order, so a
// caller that lists in a loop cannot starve a backup waiting for its turn.
struct PortQueue {
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
};

std::mutex g_ports_mutex;
std::condition_variable g_port_released;
std::map<std::string, PortQueue, std::less<>> g_ports;

constexpr std::array<std::string_view, 6> kWholeEndLines = {"OK", "NEW", "READY", "GET_END", "LIST_END", "CONF_END"};

}  // namespace

PortHold::PortHold(std::string port) : port_(std::move(port)) {
  std::unique_lock lock(g_ports_mutex);
  PortQueue& queue = g_ports[port_];
  const std::uint64_t ticket = queue.next_ticket++;
  g_port_released.wait(lock, [&] { return queue.serving == ticket; });
}

PortHold::~PortHold() {
  {
    const std::lock_guard lock(g_ports_mutex);
    const auto it = g_ports.find(port_);
    ++it->second.serving;
    if (it->second.serving == it->second.next_ticket) g_ports.erase(it);
  }
  g_port_released.notify_all();
}

ExchangeOptions holding_port(const std::string& port, ExchangeOptions options) {
  if (options.hold == nullptr || options.hold->port() != port) options.hold = std::make_shared<const PortHold>(port);
  return options;
}

bool is_end_line(std::string_view line) {
  for (const auto end : kWholeEndLines) {
    if (line == end) return true;
  }
  return text::starts_with(line, "ERR:") || text::starts_with(line, "VERSION:");
}

void ReplyAssembler::add_line(std::string_view raw) {
  const std::string decoded = text::decode_utf8_lossy(raw);
  const std::string_view trimmed = text::trim(decoded);
  if (trimmed.empty()) return;
  lines_.emplace_back(trimmed);
  if (is_end_line(trimmed)) complete_ = true;
}

bool ReplyAssembler::feed(std::string_view bytes) {
  while (!complete_ && !overflowed_ && !bytes.empty()) {
    const auto newline = bytes.find('\n');
    const std::size_t line_bytes = pending_.size() + (newline == std::string_view::npos ? bytes.size() : newline);
    const std::size_t taken = taken_ + (newline == std::string_view::npos ? bytes.size() : newline + 1);
    if (line_bytes > kMaxReplyLineBytes || taken > kMaxReplyBytes) {
      overflowed_ = true;
      break;
    }
    taken_ = taken;
    if (newline == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    if (pending_.empty()) {
      add_line(bytes.substr(0, newline));
    } else {
      pending_.append(bytes.substr(0, newline));
      add_line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(newline + 1);
  }
  return complete_;
}

void ReplyAssembler::finish() {
  if (!complete_ && !overflowed_ && !pending_.empty()) add_line(pending_);
  pending_.clear();
}

namespace {

using Clock = std::chrono::steady_clock;

// What is left of the caller's patience, capped at `limit`; zero once it is gone.
std::chrono::milliseconds within(const ExchangeOptions& options, std::chrono::milliseconds limit) {
  if (!options.deadline) return limit;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*options.deadline - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), limit);
}

bool past_deadline(const ExchangeOptions& options) { return options.deadline && Clock::now() >= *options.deadline; }

// One command line and its reply, on a port that is open and settled.
Reply exchange_on(SerialPort& device, const std::string& command, const ExchangeOptions& options) {
  std::string line = command;
  line += '\n';
  auto written = device.write_all(line, within(options, options.read_timeout));
  wipe(line);
  if (!written) {
    if (past_deadline(options)) return std::unexpected(msg::text(msg::Id::stick_timeout));
    return std::unexpected(msg::text(msg::Id::stick_send_failed, {written.error()}));
  }

  ReplyAssembler reply;
  std::array<char, 8192> buffer{};
  // The buffer sees account secrets (GET replies); clear it on every path.
  const secret::WipeOnExit buffer_wipe{buffer};
  while (!reply.complete()) {
    const ReadResult got = device.read(buffer, within(options, options.read_timeout));
    if (got.kind == ReadResult::Kind::data) {
      reply.feed(std::string_view(buffer.data(), got.count));
      // A stick that keeps talking without ending its reply gets the same
      // answer as one that keeps talking past the caller's limit.
      if (reply.overflowed() || (!reply.complete() && past_deadline(options))) {
        return std::unexpected(msg::text(msg::Id::stick_timeout));
      }
    } else if (got.kind == ReadResult::Kind::end_of_stream) {
      reply.finish();
      break;
    } else if (past_deadline(options)) {
      return std::unexpected(msg::text(msg::Id::stick_timeout));
    } else {
      // Silence or a failed read: a partial reply is not trustworthy.
      return std::unexpected(msg::text(msg::Id::stick_no_answer));
    }
  }
  if (reply.lines().empty()) return std::unexpected(msg::text(msg::Id::stick_no_answer));
  return reply.take_lines();
}

}  // namespace

std::vector<Reply> send_commands_blocking(const std::string& port, std::span<const std::string> commands,
                                          const ExchangeOptions& options) {
  std::vector<Reply> replies;
  // A line break would let a value smuggle a second command to the stick
  // (a name "x\nDEL:0" from a file, say); the protocol has no escaping.
  for (const auto& command : commands) {
    if (command.find_first_of("\r\n") != std::string::npos) {
      replies.emplace_back(std::unexpected(msg::text(msg::Id::command_has_line_break)));
      return replies;
    }
  }

  Transport& transport = options.transport != nullptr ? *options.transport : posix_transport();
  SerialSettings settings;
  settings.lock_wait = within(options, options.lock_wait);
  auto opened = transport.open(port, settings);
  if (!opened) {
    replies.emplace_back(std::unexpected(msg::text(msg::Id::port_connect_failed, {port, opened.error()})));
    return replies;
  }
  // The port closes when `device` goes out of scope, on every path.
  const std::unique_ptr<SerialPort> device = std::move(*opened);

  (void)device->set_dtr();  // fails on ports without modem lines; harmless
  std::this_thread::sleep_for(options.settle);
  for (const auto& command : commands) {
    if (past_deadline(options)) {
      replies.emplace_back(std::unexpected(msg::text(msg::Id::stick_timeout)));
      break;
    }
    // Anything the stick said after the last reply's end line is not part
    // of the next one.
    if (!replies.empty()) device->discard_input();
    replies.push_back(exchange_on(*device, command, options));
    if (!replies.back()) break;
  }
  return replies;
}

Reply send_command_blocking(const std::string& port, const std::string& command, const ExchangeOptions& options) {
  auto replies = send_commands_blocking(port, std::span(&command, 1), options);
  return std::move(replies.front());
}

std::vector<Reply> send_commands(const std::string& port, std::vector<std::string> commands,
                                 const ExchangeOptions& caller_options) {
  // The caller's limit starts once the port is ours: waiting behind another
  // exchange of this process is not the stick's silence. Each command has
  // the whole limit.
  ExchangeOptions options = holding_port(port, caller_options);
  options.deadline = Clock::now() + options.caller_limit * static_cast<int>(std::max<std::size_t>(commands.size(), 1));
  struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::vector<Reply>> value;
    bool worker_ended = false;
  };
  auto channel = std::make_shared<Channel>();
  const auto timed_out = [] { return std::vector<Reply>{Reply(std::unexpected(msg::text(msg::Id::stick_timeout)))}; };

  g_running_workers.fetch_add(1);
  try {
    std::thread([channel, port, commands = std::move(commands), options, lang = msg::language()]() mutable {
#ifdef __linux__
      // The default 50 µs timer slack shows up on every exchange's pause.
      ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
      // The failures are the caller's to show, in the caller's language.
      const msg::LanguageScope language(lang);
      std::optional<std::vector<Reply>> result;
      try {
        result = send_commands_blocking(port, commands, options);
      } catch (...) {
        // Out of memory or the like: the caller reports it as no answer.
      }
      for (auto& command : commands) wipe(command);  // may carry a password
      // The port is closed by now; the next exchange may have it before
      // its caller even hears of this one's result.
      options.hold.reset();
      {
        const std::lock_guard lock(channel->mutex);
        channel->value = std::move(result);
        channel->worker_ended = true;
      }
      channel->ready.notify_one();
      g_running_workers.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    g_running_workers.fetch_sub(1);
    return {Reply(std::unexpected(msg::text(msg::Id::worker_thread_failed, {e.what()})))};
  }

  std::unique_lock lock(channel->mutex);
  const bool ended = channel->ready.wait_until(lock, *options.deadline, [&] { return channel->worker_ended; });
  if (!ended || !channel->value || channel->value->empty()) return timed_out();
  return std::move(*channel->value);
}

Reply send_command(const std::string& port, const std::string& command, const ExchangeOptions& options) {
  auto replies = send_commands(port, {command}, options);
  return std::move(replies.front());
}

int running_exchange_workers() { return g_running_workers.load(); }

}  // namespace sorvik::serial
