#pragma once
// Listing the serial ports the operating system knows, with display labels.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::serial {

struct PortEntry {
  std::string port_name;
  std::string label;
};

// What the enumeration reports about one port, as far as labels need it.
struct PortInfo {
  std::string name;
  bool usb = false;
  std::optional<std::string> product;  // USB product text, if any
};

// "{name}" for non-USB ports, "{name} ({product})" for USB ports, with
// the usb_device text in place of a missing or blank product text.
[[nodiscard]] std::string port_label(const PortInfo& info);

[[nodiscard]] std::vector<PortEntry> to_port_entries(const std::vector<PortInfo>& infos);

// What libserialport reports, afresh and in its order.
[[nodiscard]] std::expected<std::vector<PortInfo>, std::string> list_port_infos();

// Asks libserialport afresh; keeps its order, filters nothing.
[[nodiscard]] std::expected<std::vector<PortEntry>, std::string> list_serial_ports();

}  // namespace sorvik::serial
