/*
 * Each operation here is one command and one reply: send_command's own error is passed on
 * unchanged, then the lines are judged in the way that suits the command. Queries return parsed
 * data or the raw last line, the two setters look for a verdict with erfolg_pruefen, and the
 * restart treats silence as success.
 */
#include "serial/settings.hpp"

#include "base/text.hpp"
#include "serial/parse.hpp"
#include "serial/reply.hpp"

namespace sorvik::serial {

std::expected<std::string, std::string> get_stick_status(const std::string& port, const ExchangeOptions& options) {
  Reply reply = send_command(port, "STATUS", options);
  if (!reply) return std::unexpected(reply.error());
  // The reply is not const here, so its last line can be moved out; no lines at all give an empty
  // status, not an error.
  return reply->empty() ? std::string() : std::move(reply->back());
}

std::expected<StickConfig, std::string> get_stick_config(const std::string& port, const ExchangeOptions& options) {
  const Reply reply = send_command(port, "CONF", options);
  if (!reply) return std::unexpected(reply.error());
  return parse_config_reply(*reply);
}

std::expected<void, std::string> set_layout(const std::string& port, const std::string& layout,
                                            const ExchangeOptions& options) {
  const Reply reply = send_command(port, "LAYOUT:" + layout, options);
  if (!reply) return std::unexpected(reply.error());
  return erfolg_pruefen(*reply);
}

std::expected<void, std::string> set_wipe_limit(const std::string& port, std::uint8_t limit,
                                                const ExchangeOptions& options) {
  // to_string sees the 8-bit limit as an int, so 10 is sent as the digits "WIPE:10", not as a
  // single character.
  const Reply reply = send_command(port, "WIPE:" + std::to_string(limit), options);
  if (!reply) return std::unexpected(reply.error());
  return erfolg_pruefen(*reply);
}

std::expected<FirmwareVersion, std::string> get_firmware_version(const std::string& port,
                                                                 const ExchangeOptions& options) {
  const Reply reply = send_command(port, "VERSION", options);
  if (!reply) return std::unexpected(reply.error());
  return parse_version_reply(*reply);
}

std::expected<void, std::string> reboot_to_bootloader(const std::string& port, const ExchangeOptions& options) {
  const Reply reply = send_command(port, "UPDATE", options);
  // Tested first, because back() below needs at least one line.
  if (!reply || reply->empty()) return {};
  // Only a last line starting with "ERR" means the stick refused; other text still counts as
  // restarting.
  if (text::starts_with(reply->back(), "ERR")) return std::unexpected(translate_error(reply->back()));
  return {};
}

}  // namespace sorvik::serial
