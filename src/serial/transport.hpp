#pragma once
// The port I/O the stick link needs, behind one small interface. The POSIX
// implementation (termios) serves real USB CDC ports and pseudo-terminals
// alike, so tests against the simulated stick run the production path.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sorvik::serial {

struct SerialSettings {
  int baud_rate = 9600;
  int data_bits = 8;
  // Another program's exchange on the port is waited for this long.
  std::chrono::milliseconds lock_wait{3000};
  // Parity none, one stop bit and no flow control are the only values the
  // stick uses; they are fixed in the implementation.
};

struct ReadResult {
  enum class Kind { data, end_of_stream, timeout, error };
  Kind kind = Kind::data;
  std::size_t count = 0;  // bytes read, for Kind::data
  std::string error;      // system text, for Kind::error
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Raises DTR. Callers ignore failure: a PTY has no modem lines.
  [[nodiscard]] virtual std::expected<void, std::string> set_dtr() = 0;
  // Writes all bytes and waits until they have left the output queue, all
  // within `timeout`, so a stuck device cannot hold the exchange (and its
  // port) forever.
  [[nodiscard]] virtual std::expected<void, std::string> write_all(std::string_view bytes,
                                                                   std::chrono::milliseconds timeout) = 0;
  // Waits at most `timeout` for at least one byte.
  [[nodiscard]] virtual ReadResult read(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;
  // Drops input received but not read yet, between two exchanges on one
  // opening. A port that cannot has nothing to drop.
  virtual void discard_input() {}
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Opens the port with the settings; the error is the system's own text.
  // The port is locked against other programs (as serial terminal programs
  // do) before anything else touches it; then input already waiting in the
  // port is discarded.
  [[nodiscard]] virtual std::expected<std::unique_ptr<SerialPort>, std::string> open(
      const std::string& port_name, const SerialSettings& settings) = 0;
};

// The termios transport. Lives for the whole process (abandoned exchange
// workers may still use it while the program shuts down).
[[nodiscard]] Transport& posix_transport();

}  // namespace sorvik::serial
