/*
 * Asks libserialport for the system's serial ports and turns them into names with labels for
 * display. The enumeration copies what it needs out of the library's list before freeing it, and
 * the labelling then works on those copies alone, without touching the library. A failed listing
 * becomes an error text that carries the library's reason.
 */
#include "serial/ports.hpp"

#include <libserialport.h>

#include "base/messages.hpp"
#include "base/text.hpp"

namespace sorvik::serial {
namespace {

// libserialport's text for a failed call; its "last error" is only
// meaningful right after SP_ERR_FAIL.
std::string library_error(sp_return code) {
  switch (code) {
    case SP_ERR_FAIL: {
      char* message = sp_last_error_message();
      // Copied before the library's buffer is freed on the next line.
      std::string text = message != nullptr ? message : msg::text(msg::Id::ports_unknown_error);
      sp_free_error_message(message);
      return text;
    }
    case SP_ERR_ARG: return "Invalid arguments";
    case SP_ERR_MEM: return "Out of memory";
    case SP_ERR_SUPP: return "Not supported";
    default: return msg::text(msg::Id::ports_unknown_error);
  }
}

}  // namespace

std::string port_label(const PortInfo& info) {
  if (!info.usb) return info.name;
  // Also guards the next line, which reads the product text only when this is false.
  const bool blank = !info.product || text::trim(*info.product).empty();
  return info.name + " (" + (blank ? msg::text(msg::Id::usb_device) : *info.product) + ")";
}

std::vector<PortEntry> to_port_entries(const std::vector<PortInfo>& infos) {
  std::vector<PortEntry> entries;
  entries.reserve(infos.size());
  for (const auto& info : infos) entries.push_back({info.name, port_label(info)});
  return entries;
}

std::expected<std::vector<PortInfo>, std::string> list_port_infos() {
  sp_port** ports = nullptr;
  const sp_return listed = sp_list_ports(&ports);
  if (listed != SP_OK) return std::unexpected(msg::text(msg::Id::ports_list_failed, {library_error(listed)}));

  std::vector<PortInfo> infos;
  // The library ends its array with a null pointer; there is no count.
  for (sp_port** p = ports; p != nullptr && *p != nullptr; ++p) {
    PortInfo info;
    // Names and product texts come from the system as bytes; keep them
    // valid UTF-8 for the page.
    const char* name = sp_get_port_name(*p);
    // The library owns these strings and they go with the list, so they must be copied before
    // sp_free_port_list.
    info.name = text::decode_utf8_lossy(name != nullptr ? name : "");
    info.usb = sp_get_port_transport(*p) == SP_TRANSPORT_USB;
    if (info.usb) {
      if (const char* product = sp_get_port_usb_product(*p); product != nullptr) {
        info.product = text::decode_utf8_lossy(product);
      }
    }
    infos.push_back(std::move(info));
  }
  sp_free_port_list(ports);
  // A system without ports gives an empty list, not an error.
  return infos;
}

std::expected<std::vector<PortEntry>, std::string> list_serial_ports() {
  auto infos = list_port_infos();
  if (!infos) return std::unexpected(std::move(infos.error()));
  return to_port_entries(*infos);
}

}  // namespace sorvik::serial
