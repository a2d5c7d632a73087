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

Reply send_command_blocking(const std::string& port, const std::string& command, const ExchangeOptions& options) {
  using Clock = std::chrono::steady_clock;
  // A line break would let a value smuggle a second command to the stick
  // (a name "x\nDEL:0" from a file, say); the protocol has no escaping.
  if (command.find_first_of("\r\n") != std::string::npos)
    return std::unexpected(msg::text(msg::Id::command_has_line_break));
  // What is left of the caller's patience, capped at `limit`; zero once it is gone.
  const auto within = [&options](std::chrono::milliseconds limit) {
    if (!options.deadline) return limit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*options.deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), limit);
  };
  const auto past_deadline = [&options] { return options.deadline && Clock::now() >= *options.deadline; };

  Transport& transport = options.transport != nullptr ? *options.transport : posix_transport();
  SerialSettings settings;
  settings.lock_wait = within(options.lock_wait);
  auto opened = transport.open(port, settings);
  if (!opened) return std::unexpected(msg::text(msg::Id::port_connect_failed, {port, opened.error()}));
  // The port closes when `device` goes out of scope, on every path.
  const std::unique_ptr<SerialPort> device = std::move(*opened);

  (void)device->set_dtr();  // fails on ports without modem lines; harmless
  std::this_thread::sleep_for(options.settle);
  if (past_deadline()) return std::unexpected(msg::text(msg::Id::stick_timeout));

  std::string line = command;
  line += '\n';
  auto written = device->write_all(line, within(options.read_timeout));
  wipe(line);
  if (!written) {
    if (past_deadline()) return std::unexpected(msg::text(msg::Id::stick_timeout));
    return std::unexpected(msg::text(msg::Id::stick_send_failed, {written.error()}));
  }

  ReplyAssembler reply;
  std::array<char, 8192> buffer{};
  // The buffer sees account secrets (GET replies); clear it on every path.
  const secret::WipeOnExit buffer_wipe{buffer};
  while (!reply.complete()) {
    const ReadResult got = device->read(buffer, within(options.read_timeout));
    if (got.kind == ReadResult::Kind::data) {
      reply.feed(std::string_view(buffer.data(), got.count));
      // A stick that keeps talking without ending its reply gets the same
      // answer as one that keeps talking past the caller's limit.
      if (reply.overflowed() || (!reply.complete() && past_deadline())) {
        return std::unexpected(msg::text(msg::Id::stick_timeout));
      }
    } else if (got.kind == ReadResult::Kind::end_of_stream) {
      reply.finish();
      break;
    } else if (past_deadline()) {
      return std::unexpected(msg::text(msg::Id::stick_timeout));
    } else {
      // Silence or a failed read: a partial reply is not trustworthy.
      return std::unexpected(msg::text(msg::Id::stick_no_answer));
    }
  }
  if (reply.lines().empty()) return std::unexpected(msg::text(msg::Id::stick_no_answer));
  return reply.take_lines();
}

Reply send_command(const std::string& port, const std::string& command, const ExchangeOptions& caller_options) {
  // The caller's limit starts once the port is ours: waiting behind another
  // exchange of this process is not the stick's silence.
  ExchangeOptions options = holding_port(port, caller_options);
  options.deadline = std::chrono::steady_clock::now() + options.caller_limit;
  struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Reply> value;
    bool worker_ended = false;
  };
  auto channel = std::make_shared<Channel>();

  g_running_workers.fetch_add(1);
  try {
    std::thread([channel, port, command = std::string(command), options, lang = msg::language()]() mutable {
#ifdef __linux__
      // The default 50 µs timer slack shows up on every exchange's pause.
      ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
      // The failures are the caller's to show, in the caller's language.
      const msg::LanguageScope language(lang);
      std::optional<Reply> result;
      try {
        result = send_command_blocking(port, command, options);
      } catch (...) {
        // Out of memory or the like: the caller reports it as no answer.
      }
      wipe(command);  // may carry a password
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
    return std::unexpected(msg::text(msg::Id::worker_thread_failed, {e.what()}));
  }

  std::unique_lock lock(channel->mutex);
  const bool ended = channel->ready.wait_until(lock, *options.deadline, [&] { return channel->worker_ended; });
  if (!ended || !channel->value) return std::unexpected(msg::text(msg::Id::stick_timeout));
  return std::move(*channel->value);
}

int running_exchange_workers() { return g_running_workers.load(); }

}  // namespace sorvik::serial
