#pragma once
// Serial device nodes appearing and going, as the desktop reports them. The
// window takes them from udev where it runs; elsewhere the port watch polls
// (lib/port_watch.hpp), so both feed the same events.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sorvik::platform {

struct PortEvent {
  enum class Kind { added, removed };
  Kind kind = Kind::added;
  std::string path;  // the device node, e.g. /dev/ttyACM0
  bool usb = false;  // the node belongs to a USB device
  friend bool operator==(const PortEvent&, const PortEvent&) = default;
};

using PortEventFn = std::function<void(const PortEvent&)>;

// A running source of events; it stops when destroyed.
class PortEventSource {
 public:
  virtual ~PortEventSource() = default;
};

// Where udev's daemon runs; its device events are then worth listening to.
inline constexpr std::string_view kUdevControl = "/run/udev/control";

}  // namespace sorvik::platform
