#pragma once
// The stick's status, configuration and version, its two settings, and the
// restart into its boot loader.

#include <cstdint>
#include <expected>
#include <string>

#include "serial/exchange.hpp"
#include "serial/records.hpp"

namespace sorvik::serial {

// The last reply line, uninterpreted ("READY", "NEW", even an "ERR:" line).
[[nodiscard]] std::expected<std::string, std::string> get_stick_status(const std::string& port,
                                                                       const ExchangeOptions& options = {});
[[nodiscard]] std::expected<StickConfig, std::string> get_stick_config(const std::string& port,
                                                                       const ExchangeOptions& options = {});
[[nodiscard]] std::expected<void, std::string> set_layout(const std::string& port, const std::string& layout,
                                                          const ExchangeOptions& options = {});
[[nodiscard]] std::expected<void, std::string> set_wipe_limit(const std::string& port, std::uint8_t limit,
                                                              const ExchangeOptions& options = {});
[[nodiscard]] std::expected<FirmwareVersion, std::string> get_firmware_version(const std::string& port,
                                                                               const ExchangeOptions& options = {});
// A missing or broken reply counts as success: the stick drops its port
// when it restarts.
[[nodiscard]] std::expected<void, std::string> reboot_to_bootloader(const std::string& port,
                                                                    const ExchangeOptions& options = {});

}  // namespace sorvik::serial
