/*
 * Checks how a port's name, USB flag and optional product text become the label shown for it.
 * Fixed records go through port_label alone, then through to_port_entries, which pairs each name
 * with its label. The last test lists the running machine's ports, so it can check only what holds
 * for any port.
 */
#include "serial/ports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sorvik::serial::list_serial_ports;
using sorvik::serial::port_label;
using sorvik::serial::PortEntry;
using sorvik::serial::PortInfo;
using sorvik::serial::to_port_entries;

TEST(PortLabel, ProductTextOrFallbackForUsbBareNameOtherwise) {
  // Blank means more than ASCII spaces: a tab, U+00A0 and U+3000 together still give the fallback,
  // while U+200B counts as text. The "ck" literals stand apart because a hex escape takes in every
  // hex digit after it, so "\xBCck" would swallow the c.
  const struct {
    const char* name;
    PortInfo info;
    std::string label;
  } cases[] = {
      {"built-in port", {"/dev/ttyS0", false, std::nullopt}, "/dev/ttyS0"},
      {"non-usb ignores a product text", {"/dev/ttyS1", false, "Irgendwas"}, "/dev/ttyS1"},
      {"usb with product", {"/dev/ttyACM0", true, "Sorvik Stick"}, "/dev/ttyACM0 (Sorvik Stick)"},
      {"windows name", {"COM5", true, "Sorvik Stick"}, "COM5 (Sorvik Stick)"},
      {"usb without product", {"/dev/ttyACM0", true, std::nullopt}, "/dev/ttyACM0 (USB-Gerät)"},
      {"usb with empty product", {"/dev/ttyACM0", true, ""}, "/dev/ttyACM0 (USB-Gerät)"},
      {"usb with spaces only", {"/dev/ttyACM0", true, "   "}, "/dev/ttyACM0 (USB-Gerät)"},
      {"usb with unicode blanks only", {"COM3", true, "\t\xC2\xA0\xE3\x80\x80"}, "COM3 (USB-Gerät)"},
      {"surrounding spaces kept", {"/dev/ttyACM0", true, "  Sorvik Stick  "}, "/dev/ttyACM0 (  Sorvik Stick  )"},
      {"zero width space is a product", {"COM4", true, "\xE2\x80\x8B"}, "COM4 (\xE2\x80\x8B)"},
      {"non-ascii product",
       {"COM6", true,
        "St\xC3\xBC"
        "ck"},
       "COM6 (St\xC3\xBC"
       "ck)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port_label(c.info), c.label);
  }
}

TEST(ToPortEntries, KeepsTheReportedOrderAndEveryKind) {
  // Sorting upwards would show: by text COM1 comes first, then COM10, and by number COM10 comes
  // last.
  const std::vector<PortInfo> infos = {
      {"COM10", true, "Sorvik Stick"},
      {"COM2", false, std::nullopt},
      {"COM1", true, " "},
  };
  const std::vector<PortEntry> entries = to_port_entries(infos);
  // Stops here on a wrong count, as the loop indexes expected by the size of entries.
  ASSERT_EQ(entries.size(), 3U);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"COM10", "COM10 (Sorvik Stick)"},
      {"COM2", "COM2"},
      {"COM1", "COM1 (USB-Gerät)"},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].port_name, expected[i].first);
    EXPECT_EQ(entries[i].label, expected[i].second);
  }
}

TEST(ToPortEntries, NoPortsIsAnEmptyList) { EXPECT_TRUE(to_port_entries({}).empty()); }

// Only enumerates; nothing is opened. The machine may have no ports at all.
TEST(ListSerialPorts, EnumeratesWithoutFailing) {
  const auto listed = list_serial_ports();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  for (const auto& entry : *listed) {
    SCOPED_TRACE(entry.port_name);
    // Needed beside the next check, since every label starts with an empty name.
    EXPECT_FALSE(entry.port_name.empty());
    EXPECT_TRUE(entry.label.starts_with(entry.port_name));
  }
}

}  // namespace
