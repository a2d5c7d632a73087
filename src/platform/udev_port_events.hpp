#pragma once
// udev's tty events through GUdev, on the thread that runs the GLib main loop.

#include <memory>
#include <string_view>

#include "platform/port_events.hpp"

namespace sorvik::platform {

[[nodiscard]] bool udev_runs(std::string_view control = kUdevControl);

// Hears tty devices being added and removed and calls `on_event` from the
// main loop. Nothing where udev does not run: without its daemon no event
// ever arrives, and the caller polls instead.
[[nodiscard]] std::unique_ptr<PortEventSource> udev_port_events(PortEventFn on_event,
                                                                std::string_view control = kUdevControl);

}  // namespace sorvik::platform
