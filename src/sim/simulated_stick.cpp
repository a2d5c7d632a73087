#include "sim/simulated_stick.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "serial/records.hpp"

namespace sorvik::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The firmware's field limits, in bytes.

// A client that sends bytes without ever ending a line must not make us grow
// without bound.
constexpr std::size_t kMaxPendingInput = 64 * 1024;
// How long a reply may wait for a reader before it is dropped.
constexpr milliseconds kWriteStallLimit = 1000ms;
constexpr milliseconds kDriveCheckInterval = 100ms;
constexpr milliseconds kEndlessInterval = 100ms;
// Lets a client that is reading take the partial reply before the port goes.
constexpr milliseconds kVanishGrace = 100ms;
constexpr const char* kDriveName = "RP2350";
constexpr const char* kInfoUf2Text = "UF2 Bootloader v1.0\nModel: Sorvik Stick\nBoard-ID: RP2350\n";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Like the firmware: letter case of ASCII letters is ignored, other bytes
// compare by value; equal folded names fall back to plain byte order.
bool name_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void sort_accounts(std::vector<SimAccount>& accounts) {
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const SimAccount& x, const SimAccount& y) { return name_less(x.name, y.name); });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Plain decimal digits only, as the firmware parses them.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

using text::starts_with;

// The state goes out as JSON, which needs valid UTF-8; whatever a client sent
// is kept raw internally and only cleaned up here.
std::string valid_utf8(std::string_view s) { return text::decode_utf8_lossy(s); }

std::vector<LayoutDef> default_layouts() {
  return {{"de", "Deutsch"},  {"us", "English (US)"},      {"uk", "English (UK)"},
          {"fr", "Français"}, {"ch", "Schweiz (Deutsch)"}, {"es", "Español"}};
}

bool has_uf2_suffix(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), ascii_lower);
  return tail == ".uf2";
}

using Reply = std::vector<std::string>;  // lines with their terminators

}  // namespace

struct SimulatedStick::Impl {
  explicit Impl(SimOptions opts);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::expected<void, std::string> open_pty();
  void run();

  // Fixed before the thread starts.
  SimOptions options;
  std::vector<LayoutDef> layouts;
  std::string port;
  int master = -1;
  int slave = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  mutable std::mutex mu;
  // Guarded by mu; changed only on the simulator's thread (faults and the
  // command log may also be changed by the owner).
  std::vector<SimAccount> accounts;
  std::string layout;
  int wipe_limit = 0;
  bool set_up = true;
  bool bootloader = false;
  bool gone = false;
  std::vector<std::string> commands;
  nlohmann::json flashed = nlohmann::json::array();
  std::vector<FaultSpec> faults;  // the first one whose prefix matches applies

  // The simulator's thread only.
  std::string pending_input;
  bool output_stalled = false;
  struct Endless {
    Clock::time_point until;
    Clock::time_point next;
    unsigned count = 0;
  };
  std::optional<Endless> endless;
  Clock::time_point next_drive_check{};
  std::optional<std::pair<std::string, std::uintmax_t>> uf2_candidate;

  nlohmann::json state_json_locked() const;
  void save_state();
  bool wait_for_stop(milliseconds d);
  bool write_out(std::string_view bytes);
  void vanish();
  void read_input();
  void handle_line(const std::string& line);
  Reply execute(const std::string& line);
  Reply execute_add(std::string_view args);
  void enter_bootloader();
  void tick_endless();
  void tick_drive();
  std::filesystem::path drive_dir() const { return std::filesystem::path(options.drive_root) / kDriveName; }
};

SimulatedStick::Impl::Impl(SimOptions opts) : options(std::move(opts)) {
  layouts = options.layouts.empty() ? default_layouts() : options.layouts;
  accounts = options.accounts;
  sort_accounts(accounts);
  layout = options.layout;
  wipe_limit = options.wipe_limit;
  set_up = options.set_up;
}

SimulatedStick::Impl::~Impl() {
  stopping.store(true);
  if (wake_write >= 0) {
    const char c = 'x';
    [[maybe_unused]] auto n = ::write(wake_write, &c, 1);
  }
  if (thread.joinable()) thread.join();
  close_fd(master);
  close_fd(slave);
  close_fd(wake_read);
  close_fd(wake_write);
}

std::expected<void, std::string> SimulatedStick::Impl::open_pty() {
  auto fail = [](const char* what) {
    return std::unexpected(std::string("Pseudo-Terminal für den Simulator nicht verfügbar (") + what +
                           "): " + errno_text(errno));
  };
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return fail("posix_openpt");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  if (::grantpt(master) != 0) return fail("grantpt");
  if (::unlockpt(master) != 0) return fail("unlockpt");
  char name[256] = {};
  if (::ptsname_r(master, name, sizeof name) != 0) return fail("ptsname");
  port = name;

  // A new PTY echoes and translates line ends; the stick's port does neither.
  termios tio{};
  if (::tcgetattr(master, &tio) != 0) return fail("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(master, TCSANOW, &tio) != 0) return fail("tcsetattr");

  // Holding the slave open keeps the master usable while no client has the
  // port open (otherwise poll reports POLLHUP and read fails with EIO).
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("open");

  const int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe2");
  wake_read = pipe_fds[0];
  wake_write = pipe_fds[1];
  return {};
}

nlohmann::json SimulatedStick::Impl::state_json_locked() const {
  nlohmann::json j;
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& a = accounts[i];
    list.push_back({{"index", i},
                    {"name", valid_utf8(a.name)},
                    {"username", valid_utf8(a.username)},
                    {"password", valid_utf8(a.password)},
                    {"auto_type", a.auto_type}});
  }
  j["accounts"] = std::move(list);
  j["layout"] = valid_utf8(layout);
  j["wipe_limit"] = wipe_limit;
  j["set_up"] = set_up;
  j["bootloader"] = bootloader;
  j["vanished"] = gone;
  nlohmann::json cmds = nlohmann::json::array();
  for (const auto& c : commands) cmds.push_back(valid_utf8(c));
  j["commands"] = std::move(cmds);
  j["flashed"] = flashed;
  return j;
}

// Written to a temporary file and renamed, so a reader never sees half a file.
void SimulatedStick::Impl::save_state() {
  if (options.state_file.empty()) return;
  try {
    std::string text;
    {
      std::lock_guard lock(mu);
      text = state_json_locked().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text.push_back('\n');
    const std::string tmp = options.state_file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) return;
      out << text;
      if (!out.flush()) return;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, options.state_file, ec);
  } catch (const std::exception&) {
    // The state file is a convenience for observers; the stick goes on.
  }
}

// Sleeps, but wakes at once when the simulator is being stopped.
bool SimulatedStick::Impl::wait_for_stop(milliseconds d) {
  const auto deadline = Clock::now() + d;
  while (true) {
    if (stopping.load()) return true;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return stopping.load();
    pollfd p{wake_read, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return stopping.load();
  }
}

// Writes to the master without ever hanging: if nobody reads for a while the
// rest is dropped, and later writes do not wait again until one gets through.
bool SimulatedStick::Impl::write_out(std::string_view bytes) {
  std::size_t off = 0;
  auto deadline = Clock::now() + (output_stalled ? 0ms : kWriteStallLimit);
  while (off < bytes.size()) {
    if (stopping.load() || master < 0) return false;
    const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      output_stalled = false;
      deadline = Clock::now() + kWriteStallLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      output_stalled = true;
      return false;
    }
    pollfd p[2] = {{master, POLLOUT, 0}, {wake_read, POLLIN, 0}};
    const int r = ::poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && p[1].revents != 0) return false;
  }
  return true;
}

void SimulatedStick::Impl::vanish() {
  std::lock_guard lock(mu);
  close_fd(master);
  close_fd(slave);
  gone = true;
  endless.reset();
}

void SimulatedStick::Impl::run() {
  while (!stopping.load()) {
    const auto now = Clock::now();
    int timeout = -1;
    auto consider = [&](Clock::time_point t) {
      const auto ms = std::max<long long>(0, std::chrono::ceil<milliseconds>(t - now).count());
      const int v = static_cast<int>(std::min<long long>(ms, 60'000));
      if (timeout < 0 || v < timeout) timeout = v;
    };
    if (endless) consider(endless->next);
    bool boot = false;
    {
      std::lock_guard lock(mu);
      boot = bootloader;
    }
    if (boot) consider(next_drive_check);

    pollfd fds[2] = {{wake_read, POLLIN, 0}, {master, POLLIN, 0}};
    const nfds_t count = master >= 0 ? 2 : 1;
    const int r = ::poll(fds, count, timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && fds[0].revents != 0) break;
    if (r > 0 && count == 2) {
      if ((fds[1].revents & POLLIN) != 0) {
        read_input();
      } else if (fds[1].revents != 0) {
        // Not expected while we hold the slave open; avoid spinning anyway.
        if (wait_for_stop(10ms)) break;
      }
    }
    tick_endless();
    tick_drive();
  }
}

void SimulatedStick::Impl::read_input() {
  char buf[4096];
  while (master >= 0) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      pending_input.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: drained; 0 or EIO: nothing to read now
  }
  std::size_t pos;
  while (master >= 0 && !stopping.load() && (pos = pending_input.find('\n')) != std::string::npos) {
    std::string line = pending_input.substr(0, pos);
    pending_input.erase(0, pos + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;  // blank lines are no commands
    handle_line(line);
  }
  if (pending_input.size() > kMaxPendingInput) pending_input.clear();
}

void SimulatedStick::Impl::handle_line(const std::string& line) {
  endless.reset();  // a new command ends an endless reply
  std::optional<FaultSpec> f;
  bool boot = false;
  {
    std::lock_guard lock(mu);
    commands.push_back(line);
    boot = bootloader;
    if (!boot) {
      for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!starts_with(line, it->on_prefix)) continue;
        f = *it;
        if (it->once) faults.erase(it);
        break;
      }
    }
  }
  if (boot) {  // the boot loader does not speak the line protocol
    save_state();
    return;
  }
  const Fault mode = f ? f->mode : Fault::none;
  switch (mode) {
    case Fault::none: {
      const Reply reply = execute(line);
      save_state();
      std::string all;
      for (const auto& l : reply) all += l;
      write_out(all);
      return;
    }
    case Fault::silent: save_state(); return;
    case Fault::blank_then_silent:
      save_state();
      write_out("\r\n \n\t\n");
      return;
    case Fault::lines_then_silent:
      save_state();
      write_out("ACCOUNT:0;NAME:Teil;AUTO:0\r\nINFO:warte\n");
      return;
    case Fault::endless_lines: {
      save_state();
      const auto now = Clock::now();
      endless = Endless{now + f->duration, now, 0};
      return;
    }
    case Fault::invalid_utf8: {
      const Reply reply = execute(line);
      save_state();
      std::string all = f->text.empty() ? std::string("ACCOUNT:7;NAME:Caf\xE9 \xFF;AUTO:0") : f->text;
      all += "\n";
      for (const auto& l : reply) all += l;
      write_out(all);
      return;
    }
    case Fault::vanish:
      vanish();
      save_state();
      return;
    case Fault::vanish_mid_reply: {
      const Reply reply = execute(line);
      std::string part;
      if (reply.size() >= 2) {
        part = reply[0] + reply[1].substr(0, reply[1].size() / 2);
      } else if (reply.size() == 1) {
        part = reply[0].substr(0, reply[0].size() / 2);
      }
      if (!part.empty()) {
        write_out(part);
        if (wait_for_stop(kVanishGrace)) return;
      }
      vanish();
      save_state();
      return;
    }
    case Fault::slow_reply: {
      const Reply reply = execute(line);
      save_state();
      for (const auto& l : reply) {
        if (wait_for_stop(f->interval)) return;
        write_out(l);
      }
      return;
    }
    case Fault::refuse:
      save_state();
      write_out("ERR:" + (f->text.empty() ? std::string("Abgelehnt") : f->text) + "\n");
      return;
  }
}

Reply SimulatedStick::Impl::execute(const std::string& line) {
  const std::string_view cmd = line;
  const auto bad_index = [] { return Reply{"ERR:Ungültiger Index\n"}; };
  const auto bad_format = [] { return Reply{"ERR:Ungültiges Format\n"}; };

  if (cmd == "UPDATE") {
    enter_bootloader();
    return {};
  }

  std::lock_guard lock(mu);
  const auto index_of = [&](std::string_view s) -> std::optional<std::size_t> {
    const auto v = parse_decimal(s);
    if (!v || *v >= accounts.size()) return std::nullopt;
    return static_cast<std::size_t>(*v);
  };

  if (cmd == "STATUS") return {set_up ? "READY\n" : "NEW\n"};

  if (cmd == "LIST") {
    Reply r;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      r.push_back("ACCOUNT:" + std::to_string(i) + ";NAME:" + accounts[i].name +
                  ";AUTO:" + (accounts[i].auto_type ? "1" : "0") + "\r\n");
    }
    r.emplace_back("LIST_END\n");
    return r;
  }

  if (starts_with(cmd, "GET:")) {
    const auto i = index_of(cmd.substr(4));
    if (!i) return bad_index();
    const auto& a = accounts[*i];
    return {
        "ACCOUNT:" + std::to_string(*i) + ";NAME:" + a.name + ";USER:" + a.username + ";PASS:" + a.password + "\r\n",
        "GET_END\n"};
  }

  if (starts_with(cmd, "ADD:")) return execute_add(cmd.substr(4));

  if (starts_with(cmd, "DEL:")) {
    const auto i = index_of(cmd.substr(4));
    if (!i) return bad_index();
    accounts.erase(accounts.begin() + static_cast<std::ptrdiff_t>(*i));
    return {"OK\n"};
  }

  if (starts_with(cmd, "AUTO:")) {
    const auto parts = split(cmd.substr(5), ';');
    if (parts.size() != 2) return bad_format();
    const auto i = index_of(parts[0]);
    if (!i) return bad_index();
    if (parts[1] != "0" && parts[1] != "1") return bad_format();
    accounts[*i].auto_type = parts[1] == "1";
    return {"OK\n"};
  }

  if (cmd == "CONF") {
    Reply r;
    r.push_back("CONF:VERSION=" + options.version + ";LAYOUT=" + layout + ";WIPE=" + std::to_string(wipe_limit) +
                ";WIPEMIN=" + std::to_string(options.wipe_min) + ";WIPEMAX=" + std::to_string(options.wipe_max) +
                ";MAX=" + std::to_string(options.max_accounts) + "\n");
    // Two lines, as the firmware splits its list to keep lines short.
    const std::size_t first = (layouts.size() + 1) / 2;
    for (std::size_t start : {std::size_t{0}, first}) {
      const std::size_t end = start == 0 ? first : layouts.size();
      if (start >= end) continue;
      std::string l = "LAYOUTS:";
      for (std::size_t k = start; k < end; ++k) {
        if (k != start) l += ";";
        l += layouts[k].id + "=" + layouts[k].label;
      }
      r.push_back(l + "\n");
    }
    r.emplace_back("CONF_END\n");
    return r;
  }

  if (starts_with(cmd, "LAYOUT:")) {
    const std::string_view id = cmd.substr(7);
    const bool known = std::any_of(layouts.begin(), layouts.end(), [&](const LayoutDef& d) { return d.id == id; });
    if (!known) return {"ERR:Unbekanntes Layout\n"};
    layout = std::string(id);
    return {"OK\n"};
  }

  if (starts_with(cmd, "WIPE:")) {
    const auto v = parse_decimal(cmd.substr(5));
    if (!v || options.wipe_min < 0 || *v < static_cast<std::uint64_t>(options.wipe_min) || options.wipe_max < 0 ||
        *v > static_cast<std::uint64_t>(options.wipe_max)) {
      return {"ERR:Wert außerhalb des Bereichs\n"};
    }
    wipe_limit = static_cast<int>(*v);
    return {"OK\n"};
  }

  if (cmd == "VERSION") return {"VERSION:" + options.version + " ROLLBACK:" + std::to_string(options.rollback) + "\n"};

  return {"ERR:Unbekannter Befehl\n"};
}

// Called with mu held.
Reply SimulatedStick::Impl::execute_add(std::string_view args) {
  const auto parts = split(args, ';');
  if (parts.size() != 4) return {"ERR:Ungültiges Format\n"};
  const auto name = parts[0];
  const auto user = parts[1];
  const auto pass = parts[2];
  const auto flag = parts[3];
  if (name.empty()) return {"ERR:Name fehlt\n"};
  if (name.size() > serial::kMaxName) return {"ERR:Name zu lang\n"};
  if (user.size() > serial::kMaxUsername) return {"ERR:Benutzername zu lang\n"};
  if (pass.empty()) return {"ERR:Passwort fehlt\n"};
  if (pass.size() > serial::kMaxPassword) return {"ERR:Passwort zu lang\n"};
  if (flag != "0" && flag != "1") return {"ERR:Ungültiges Format\n"};
  if (accounts.size() >= options.max_accounts) return {"ERR:Speicher voll\n"};
  accounts.push_back(SimAccount{std::string(name), std::string(user), std::string(pass), flag == "1"});
  sort_accounts(accounts);
  return {"OK\n"};
}

void SimulatedStick::Impl::enter_bootloader() {
  {
    std::lock_guard lock(mu);
    bootloader = true;
  }
  uf2_candidate.reset();
  next_drive_check = Clock::now() + kDriveCheckInterval;
  if (options.drive_root.empty()) return;
  std::error_code ec;
  const auto dir = drive_dir();
  std::filesystem::remove_all(dir, ec);  // a fresh drive, no leftovers from an earlier run
  std::filesystem::create_directories(dir, ec);
  std::ofstream info(dir / "INFO_UF2.TXT", std::ios::binary | std::ios::trunc);
  info << kInfoUf2Text;
}

void SimulatedStick::Impl::tick_endless() {
  if (!endless || master < 0) return;
  const auto now = Clock::now();
  if (now >= endless->until) {
    endless.reset();
    return;
  }
  if (now < endless->next) return;
  const std::string n = std::to_string(endless->count);
  endless->count++;
  endless->next += kEndlessInterval;
  if (endless->next < now) endless->next = now + kEndlessInterval;
  write_out("ACCOUNT:" + n + ";NAME:Endlos " + n + ";AUTO:0\r\n");
}

// A .uf2 file counts as flashed once its size has stayed the same over two
// checks, so a copy still in progress is not taken half-written.
void SimulatedStick::Impl::tick_drive() {
  {
    std::lock_guard lock(mu);
    if (!bootloader) return;
  }
  const auto now = Clock::now();
  if (now < next_drive_check) return;
  next_drive_check = now + kDriveCheckInterval;
  if (options.drive_root.empty()) return;

  std::error_code ec;
  std::optional<std::pair<std::string, std::uintmax_t>> found;
  for (std::filesystem::directory_iterator it(drive_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    const std::string name = it->path().filename().string();
    if (!has_uf2_suffix(name)) continue;
    const auto size = it->file_size(fec);
    if (fec) continue;
    if (!found || name < found->first) found = std::pair{name, size};
  }
  if (!found) {
    uf2_candidate.reset();
    return;
  }
  if (uf2_candidate != found) {
    uf2_candidate = found;
    return;
  }
  {
    std::lock_guard lock(mu);
    flashed.push_back({{"file", valid_utf8(found->first)}, {"size", found->second}});
    bootloader = false;
  }
  uf2_candidate.reset();
  std::filesystem::remove_all(drive_dir(), ec);
  save_state();
}

// ---------------------------------------------------------------------------

SimulatedStick::SimulatedStick(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SimulatedStick::~SimulatedStick() = default;

std::expected<std::unique_ptr<SimulatedStick>, std::string> SimulatedStick::start(SimOptions options) {
  try {
    auto impl = std::make_unique<Impl>(std::move(options));
    if (auto opened = impl->open_pty(); !opened) return std::unexpected(opened.error());
    impl->save_state();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<SimulatedStick>(new SimulatedStick(std::move(impl)));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Simulator konnte nicht starten: ") + e.what());
  }
}

const std::string& SimulatedStick::port_path() const { return impl_->port; }

void SimulatedStick::set_fault(FaultSpec fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.assign(1, std::move(fault));
}

void SimulatedStick::add_fault(FaultSpec fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back(std::move(fault));
}

void SimulatedStick::clear_fault() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<std::string> SimulatedStick::command_log() const {
  std::lock_guard lock(impl_->mu);
  return impl_->commands;
}

void SimulatedStick::clear_command_log() {
  std::lock_guard lock(impl_->mu);
  impl_->commands.clear();
}

std::vector<SimAccount> SimulatedStick::accounts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accounts;
}

std::string SimulatedStick::layout() const {
  std::lock_guard lock(impl_->mu);
  return impl_->layout;
}

int SimulatedStick::wipe_limit() const {
  std::lock_guard lock(impl_->mu);
  return impl_->wipe_limit;
}

bool SimulatedStick::in_bootloader() const {
  std::lock_guard lock(impl_->mu);
  return impl_->bootloader;
}

bool SimulatedStick::vanished() const {
  std::lock_guard lock(impl_->mu);
  return impl_->gone;
}

nlohmann::json SimulatedStick::state_json() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state_json_locked();
}

std::expected<void, std::string> load_options_json(const std::string& path, SimOptions& options) {
  std::string text;
  {
    std::error_code dir_ec;
    if (std::filesystem::is_directory(path, dir_ec)) {
      return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(EISDIR));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(errno));
    text = ss.str();
  }
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return std::unexpected("Ungültige Simulator-Datei " + path + ": kein JSON-Objekt");
    // Fill a copy so that a bad file leaves the caller's options untouched.
    SimOptions loaded = options;
    if (j.contains("accounts")) {
      const auto& list = j.at("accounts");
      if (!list.is_array()) return std::unexpected("Ungültige Simulator-Datei " + path + ": accounts ist keine Liste");
      loaded.accounts.clear();
      for (const auto& a : list) {
        SimAccount acc;
        acc.name = a.value("name", std::string());
        acc.username = a.value("username", std::string());
        acc.password = a.value("password", std::string());
        acc.auto_type = a.value("auto_type", false);
        loaded.accounts.push_back(std::move(acc));
      }
    }
    if (j.contains("layout")) loaded.layout = j.at("layout").get<std::string>();
    if (j.contains("wipe_limit")) loaded.wipe_limit = j.at("wipe_limit").get<int>();
    if (j.contains("set_up")) loaded.set_up = j.at("set_up").get<bool>();
    options = std::move(loaded);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected("Ungültige Simulator-Datei " + path + ": " + e.what());
  }
}

std::vector<SimAccount> demo_accounts() {
  return {
      {"Bank", "k.wagner1987", "T7#qLm!9vRz2@pXe", false},
      {"E-Mail", "katrin.wagner@example.de", "Hx4$Nw8!cQe2&Lr7", true},
      {"Forum", "kwagner_", "fR3!mZ8#tW1qYb", false},
      {"GitHub", "kwagner-dev", "gH9@vB2#xN6!pL4s", true},
      {"Müller Bäckerei", "bestellung@mueller-baeckerei.example", "Br0t&Br5tchen!24", false},
      {"Router", "admin", "R8u#T3r!wL5k-Qz", false},
  };
}

}  // namespace sorvik::sim
