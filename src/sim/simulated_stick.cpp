/*
 * Runs a stick behind a pseudo-terminal on one thread. run() sleeps until input, a stop or the
 * next due time, passes each received line to handle_line(), then lets tick_endless() and
 * tick_drive() do timed work. A line is logged, matched against the queued faults and, unless a
 * fault withholds it, answered by the model. The mutex guards the model, both logs and the
 * vanished flag, which the public accessors read from other threads. The endless reply and the
 * drive belong to the simulator's thread.
 */
#include "sim/simulated_stick.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "sim/bootloader_drive.hpp"
#include "sim/pseudo_terminal.hpp"
#include "sim/state_file.hpp"
#include "sim/stick_model.hpp"

namespace sorvik::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr milliseconds kEndlessInterval = 100ms;
constexpr milliseconds kFloodInterval = 1ms;
constexpr std::size_t kFloodChunk = 4096;
// Lets a client that is reading take the partial reply before the port goes.
constexpr milliseconds kVanishGrace = 100ms;

// Puts a whole reply into one write; only slow_reply and vanish_mid_reply send it in pieces.
std::string joined(const Reply& reply) {
  std::string all;
  for (const auto& l : reply) all += l;
  return all;
}

}  // namespace

// Ties the parts together on the simulator's thread: lines from the terminal
// go through the faults to the model, replies go back out, and the state file
// follows every command.
struct SimulatedStick::Impl {
  Impl(const SimOptions& options, std::unique_ptr<PseudoTerminal> pty)
      : terminal(std::move(pty)), drive(options.drive_root), state_file(options.state_file), model(options) {}
  // The thread works on this object through a raw pointer, so it must have ended before any member
  // is destroyed. stop() comes first because join() would otherwise wait for a loop with no reason
  // to end. The thread is not joinable if start() failed before creating it.
  ~Impl() {
    terminal->stop();
    if (thread.joinable()) thread.join();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void run();
  void handle_line(const std::string& line);
  Reply execute(const std::string& line);
  void vanish();
  void save_state();
  void tick_endless();
  void tick_drive();
  // The caller holds mu. It cannot be taken here, since a std::mutex must not be locked twice by
  // one thread.
  nlohmann::json state_json_locked() const { return sorvik::sim::state_json(model, gone, commands, flashed); }

  // Fixed before the thread starts, or safe to share.
  const std::unique_ptr<PseudoTerminal> terminal;
  FaultQueue faults;
  std::thread thread;

  // The simulator's thread only.
  BootloaderDrive drive;
  // start() also writes through it once, before the thread exists.
  StateFile state_file;
  // A reply that goes on by itself: `next` is when the next piece is due, `until` when it ends,
  // and `count` numbers the data lines.
  struct Endless {
    Clock::time_point until;
    Clock::time_point next;
    unsigned count = 0;
    bool flood = false;  // raw bytes instead of data lines
  };
  std::optional<Endless> endless;

  // Held only for short reads and changes of memory. Terminal, drive and file calls are made after
  // releasing it, so an accessor does not wait for them.
  mutable std::mutex mu;
  // Guarded by mu; changed on the simulator's thread (the command log may
  // also be cleared by the owner).
  StickModel model;
  std::vector<std::string> commands;
  std::vector<FlashedFile> flashed;
  bool gone = false;
};

void SimulatedStick::Impl::run() {
  while (!terminal->stopping()) {
    // Stays empty when nothing is timed; then only input or a stop should end the wait.
    std::optional<Clock::time_point> until;
    if (endless) until = endless->next;
    bool boot = false;
    {
      std::lock_guard lock(mu);
      boot = model.in_bootloader();
    }
    // A file copied to the drive causes no terminal input, so the loop has to wake for the drive's
    // own checks too.
    if (boot) until = until ? std::min(*until, drive.next_check()) : drive.next_check();

    const auto woke = terminal->wait(until);
    if (woke == PseudoTerminal::Wake::stop) break;
    if (woke == PseudoTerminal::Wake::input) {
      for (const auto& line : terminal->read_lines()) {
        // One read can bring several lines. If a fault on the first closes the port, the rest are
        // dropped and do not reach the command log.
        if (!terminal->is_open() || terminal->stopping()) break;
        handle_line(line);
      }
    }
    // Both run after input as well as after a timeout, so steady input cannot hold back timed
    // work. Each decides for itself whether something is due.
    tick_endless();
    tick_drive();
  }
}

void SimulatedStick::Impl::handle_line(const std::string& line) {
  endless.reset();  // a new command ends an endless reply
  bool boot = false;
  {
    std::lock_guard lock(mu);
    // Logged before the fault is looked up, so the log also shows commands that were swallowed,
    // refused or sent to the boot loader.
    commands.push_back(line);
    boot = model.in_bootloader();
  }
  if (boot) {  // the boot loader does not speak the line protocol
    save_state();
    return;
  }
  // Looked up only outside the boot loader, so lines sent to it use up no fault.
  const std::optional<FaultSpec> f = faults.take(line);
  const Fault mode = f ? f->mode : Fault::none;
  switch (mode) {
    case Fault::none: {
      // The state is saved before the reply goes out, so a client that has read "OK" and then
      // opens the state file finds the change in it.
      const Reply reply = execute(line);
      save_state();
      terminal->write(joined(reply));
      return;
    }
    // The model is not asked, so a silenced ADD stores nothing, though it appears in the command
    // log.
    case Fault::silent: save_state(); return;
    case Fault::blank_then_silent:
      save_state();
      terminal->write("\r\n \n\t\n");
      return;
    case Fault::lines_then_silent:
      save_state();
      terminal->write("ACCOUNT:0;NAME:Teil;AUTO:0\r\nINFO:warte\n");
      return;
    case Fault::endless_lines: {
      save_state();
      const auto now = Clock::now();
      // `next` is now, so tick_endless() sends the first line in this same pass. With a duration
      // of 250 ms, lines go out at about 0, 100 and 200 ms; the wake at 300 ms ends the reply.
      endless = Endless{now + f->duration, now, 0};
      return;
    }
    case Fault::flood: {
      save_state();
      const auto now = Clock::now();
      endless = Endless{now + f->duration, now, 0, true};
      return;
    }
    case Fault::invalid_utf8: {
      const Reply reply = execute(line);
      save_state();
      // The bytes E9 and FF do not form valid UTF-8 here. This line goes ahead of the genuine
      // reply, and the command still takes effect.
      std::string all = f->text.empty() ? std::string("ACCOUNT:7;NAME:Caf\xE9 \xFF;AUTO:0") : f->text;
      all += "\n";
      terminal->write(all + joined(reply));
      return;
    }
    case Fault::vanish:
      // Closing comes before saving, so the saved state already says the stick has vanished.
      vanish();
      save_state();
      return;
    case Fault::vanish_mid_reply: {
      // The command takes full effect; just its reply is cut short.
      const Reply reply = execute(line);
      std::string part;
      // The first line goes out whole and half of the second follows: with one account, LIST sends
      // the account line and "LIST". A single "OK\n" has 3 bytes, and 3 / 2 = 1 leaves "O".
      if (reply.size() >= 2) {
        part = reply[0] + reply[1].substr(0, reply[1].size() / 2);
      } else if (reply.size() == 1) {
        part = reply[0].substr(0, reply[0].size() / 2);
      }
      // An empty reply, as UPDATE gives, leaves nothing to read, so the port closes without the
      // pause.
      if (!part.empty()) {
        terminal->write(part);
        if (terminal->sleep(kVanishGrace)) return;
      }
      vanish();
      save_state();
      return;
    }
    case Fault::slow_reply: {
      const Reply reply = execute(line);
      save_state();
      for (const auto& l : reply) {
        // The pause comes before every line, the first included: two accounts at 50 ms make three
        // lines and about 150 ms. No other command is handled meanwhile. A true result ends the
        // reply early.
        if (terminal->sleep(f->interval)) return;
        terminal->write(l);
      }
      return;
    }
    case Fault::refuse:
      save_state();
      terminal->write("ERR:" + (f->text.empty() ? std::string("Abgelehnt") : f->text) + "\n");
      return;
  }
}

// Only called outside the boot loader, so a model in the boot loader
// afterwards has just entered it.
Reply SimulatedStick::Impl::execute(const std::string& line) {
  Reply reply;
  bool entered_bootloader = false;
  {
    std::lock_guard lock(mu);
    reply = model.answer(line);
    entered_bootloader = model.in_bootloader();
  }
  // Must happen before run() next asks the drive for its check time. The lock is already released,
  // so in_bootloader() can turn true slightly before the drive appears.
  if (entered_bootloader) drive.present(Clock::now());
  return reply;
}

void SimulatedStick::Impl::vanish() {
  // The port closes before the flag is set, so whoever sees vanished() return true no longer finds
  // it open.
  terminal->close();
  endless.reset();
  std::lock_guard lock(mu);
  gone = true;
}

void SimulatedStick::Impl::save_state() {
  if (!state_file.enabled()) return;
  try {
    nlohmann::json state;
    {
      // Copies the state under the lock and writes it after release, so slow storage does not hold
      // up the accessors.
      std::lock_guard lock(mu);
      state = state_json_locked();
    }
    state_file.write(state);
  } catch (const std::exception&) {
    // The state file is a convenience for observers; the stick goes on.
  }
}

void SimulatedStick::Impl::tick_endless() {
  if (!endless || !terminal->is_open()) return;
  const auto now = Clock::now();
  // Tested before sending, so nothing goes out once the time is up.
  if (now >= endless->until) {
    endless.reset();
    return;
  }
  if (now < endless->next) return;
  if (endless->flood) {
    // Counted from now, so a late flood does not catch up on missed chunks.
    endless->next = now + kFloodInterval;
    terminal->write(std::string(kFloodChunk, 'A'));
    return;
  }
  const std::string n = std::to_string(endless->count);
  endless->count++;
  // Counted from the due time to keep an even pace: due at 300 ms and sent at 320, the next is due
  // at 400. If sent at 450 instead, 400 has passed, so it becomes 550 rather than a burst.
  endless->next += kEndlessInterval;
  if (endless->next < now) endless->next = now + kEndlessInterval;
  terminal->write("ACCOUNT:" + n + ";NAME:Endlos " + n + ";AUTO:0\r\n");
}

void SimulatedStick::Impl::tick_drive() {
  {
    std::lock_guard lock(mu);
    if (!model.in_bootloader()) return;
  }
  auto file = drive.check(Clock::now());
  if (!file) return;
  // The drive goes first, as on a restarting device: whoever sees the stick
  // out of its boot loader no longer finds the drive.
  drive.eject();
  {
    std::lock_guard lock(mu);
    // Both changes share one lock, so no accessor sees the flashed file while the stick still
    // reports its boot loader, or the reverse.
    flashed.push_back(std::move(*file));
    model.leave_bootloader();
  }
  save_state();
}

// ---------------------------------------------------------------------------

SimulatedStick::SimulatedStick(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because deleting the Impl needs its full type. It ends and joins the thread.
SimulatedStick::~SimulatedStick() = default;

std::expected<std::unique_ptr<SimulatedStick>, std::string> SimulatedStick::start(SimOptions options) {
  try {
    auto terminal = PseudoTerminal::open();
    if (!terminal) return std::unexpected(terminal.error());
    auto impl = std::make_unique<Impl>(options, std::move(*terminal));
    // Must precede the thread, which uses the state file without a lock. It also lets observers
    // see the initial state before any command.
    impl->save_state();
    // Stays valid when the unique_ptr moves, since the Impl itself stays where it is on the heap.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<SimulatedStick>(new SimulatedStick(std::move(impl)));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Simulator konnte nicht starten: ") + e.what());
  }
}

const std::string& SimulatedStick::port_path() const { return impl_->terminal->path(); }

void SimulatedStick::set_fault(FaultSpec fault) { impl_->faults.set(std::move(fault)); }

void SimulatedStick::add_fault(FaultSpec fault) { impl_->faults.add(std::move(fault)); }

void SimulatedStick::clear_fault() { impl_->faults.clear(); }

std::vector<std::string> SimulatedStick::command_log() const {
  std::lock_guard lock(impl_->mu);
  // Returned as a copy made under the lock; a reference would be read while the thread appends.
  return impl_->commands;
}

void SimulatedStick::clear_command_log() {
  std::lock_guard lock(impl_->mu);
  // The state file keeps the old log until the next save.
  impl_->commands.clear();
}

std::vector<SimAccount> SimulatedStick::accounts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->model.accounts();
}

std::string SimulatedStick::layout() const {
  std::lock_guard lock(impl_->mu);
  return impl_->model.layout();
}

int SimulatedStick::wipe_limit() const {
  std::lock_guard lock(impl_->mu);
  return impl_->model.wipe_limit();
}

bool SimulatedStick::in_bootloader() const {
  std::lock_guard lock(impl_->mu);
  return impl_->model.in_bootloader();
}

bool SimulatedStick::vanished() const {
  std::lock_guard lock(impl_->mu);
  return impl_->gone;
}

nlohmann::json SimulatedStick::state_json() const {
  // One lock covers the whole snapshot, whereas separate calls to accounts() and layout() may have
  // a command between them.
  std::lock_guard lock(impl_->mu);
  return impl_->state_json_locked();
}

}  // namespace sorvik::sim
