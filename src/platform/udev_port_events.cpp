/*
 * Turns GUdev signals for the tty subsystem into PortEvent values. The factory returns null when
 * the control path is absent; otherwise its object owns the client and stays connected until
 * destroyed. A static handler filters each signal and calls the stored function directly.
 */
#include "platform/udev_port_events.hpp"

#include <gudev/gudev.h>
#include <sys/stat.h>

#include <string>

namespace sorvik::platform {
namespace {

class UdevPortEvents final : public PortEventSource {
 public:
  explicit UdevPortEvents(PortEventFn on_event) : on_event_(std::move(on_event)) {
    const gchar* const subsystems[] = {"tty", nullptr};
    client_ = g_udev_client_new(subsystems);
    handler_ = g_signal_connect(client_, "uevent", G_CALLBACK(on_uevent), this);
  }
  ~UdevPortEvents() override {
    // Disconnected first, since the handler holds a bare `this` and the client could outlive the
    // unref if referenced elsewhere.
    g_signal_handler_disconnect(client_, handler_);
    g_object_unref(client_);
  }
  UdevPortEvents(const UdevPortEvents&) = delete;
  UdevPortEvents& operator=(const UdevPortEvents&) = delete;

 private:
  static void on_uevent(GUdevClient*, const gchar* action, GUdevDevice* device, gpointer data) {
    auto& self = *static_cast<UdevPortEvents*>(data);
    const std::string_view what = action != nullptr ? action : "";
    // Other actions, such as "change", are dropped.
    if (what != "add" && what != "remove") return;
    const gchar* file = g_udev_device_get_device_file(device);
    if (file == nullptr) return;
    PortEvent event;
    event.kind = what == "add" ? PortEvent::Kind::added : PortEvent::Kind::removed;
    event.path = file;
    // A removed device's sysfs entry is gone; its event still carries the
    // properties udev gave it.
    const gchar* bus = g_udev_device_get_property(device, "ID_BUS");
    GUdevDevice* usb_parent = g_udev_device_get_parent_with_subsystem(device, "usb", nullptr);
    // Either sign is enough, so a removed device whose parent can't be found still counts as USB
    // through its property.
    event.usb = (bus != nullptr && std::string_view(bus) == "usb") || usb_parent != nullptr;
    // The parent lookup hands over a reference, which is released here.
    if (usb_parent != nullptr) g_object_unref(usb_parent);
    self.on_event_(event);
  }

  PortEventFn on_event_;
  GUdevClient* client_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace

bool udev_runs(std::string_view control) {
  // The view need not end in a null byte, so stat gets a string copy.
  struct stat info {};
  return ::stat(std::string(control).c_str(), &info) == 0;
}

std::unique_ptr<PortEventSource> udev_port_events(PortEventFn on_event, std::string_view control) {
  if (!udev_runs(control)) return nullptr;
  return std::make_unique<UdevPortEvents>(std::move(on_event));
}

}  // namespace sorvik::platform
