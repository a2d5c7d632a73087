// The bridge itself, the stick's link and its settings.
#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <iterator>

#include "base/json_util.hpp"
#include "base/messages.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "serial/exchange.hpp"
#include "serial/parse.hpp"

namespace sorvik::cli {

// Hands a bridge command's name and JSON arguments to Session::call: rest[0] is the word that
// chose this function, rest[1] the command, rest[2] the optional arguments. Without rest[2] an
// empty object is sent. The result is printed as JSON whether or not --json was given.
int run_call(Session& session, const std::vector<std::string>& rest) {
  if (rest.size() < 2 || rest.size() > 3) {
    session.err() << msg::text(msg::Id::cli_help_call_usage) << '\n';
    return 2;
  }
  bridge::Json args = bridge::Json::object();
  if (rest.size() == 3) {
    std::string text = rest[2];
    if (text == "-") {
      // Reads the input to its end, so the JSON may span several lines; these iterators keep
      // whitespace.
      text.assign(std::istreambuf_iterator<char>(session.in()), std::istreambuf_iterator<char>());
    }
    auto parsed = jsonutil::parse_strict(text);
    if (!parsed) {
      session.err() << msg::text(msg::Id::cli_invalid_json_arguments, {parsed.error()}) << '\n';
      return 2;
    }
    args = std::move(*parsed);
  }
  // An object without "port" still gets the default one in Session::call; an array or other JSON
  // value is passed on as it is.
  auto result = session.call(rest[1], std::move(args));
  if (!result) return result.error();
  session.out() << json_output(*result) << '\n';
  return 0;
}

// One raw exchange, for trying a stick or the simulator by hand.
int run_send(Session& session, const std::vector<std::string>& rest) {
  if (rest.size() != 2) {
    session.err() << msg::text(msg::Id::cli_help_send_usage) << '\n';
    return 2;
  }
  // Looked up before any input is read, so a missing port ends the command without consuming a
  // line.
  const auto port = session.default_port();
  if (!port) {
    session.err() << msg::text(msg::Id::cli_send_needs_port) << '\n';
    return 2;
  }
  std::string line = rest[1];
  // A stream already at its end can leave the "-" in line, so a failed read clears it and an empty
  // line is sent instead.
  if (line == "-" && !std::getline(session.in(), line)) line.clear();
  auto reply = serial::send_command(*port, line);
  if (!reply) {
    // This exchange goes past Session::call, so the failure is reported here to get the same hint
    // about port permissions.
    session.report_failure(reply.error());
    return 1;
  }
  for (const auto& reply_line : *reply) session.out() << printable(reply_line) << '\n';
  return 0;
}

int run_ports(Session& session, const std::vector<std::string>& rest) {
  // "ports" with arguments has always been answered as an unknown command.
  if (rest.size() != 1) return unknown_command(session.err(), rest.front());
  auto result = session.call("list_serial_ports", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    // Finding no ports is a success with exit code 0: a sentence for people, the empty result
    // itself under --json.
    if (result->empty()) {
      session.out() << msg::text(msg::Id::cli_no_ports) << '\n';
      return;
    }
    for (const auto& entry : *result) session.out() << printable(entry["label"].get<std::string>()) << '\n';
  });
}

int run_status(Session& session, const std::vector<std::string>& rest) {
  // Just the error matters, as neither options nor arguments are accepted. Session::call adds the
  // port.
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_stick_status", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << printable(result->get<std::string>()) << '\n'; });
}

int run_config(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_stick_config", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    const auto& c = *result;
    // Stays empty when no entry in layouts has the current id, and the id then stands alone. With
    // layout "de" and an entry labelled "German" the line reads "de (German)".
    std::string current_label;
    for (const auto& option : c["layouts"]) {
      if (option["id"] == c["layout"]) current_label = " (" + printable(option["label"].get<std::string>()) + ")";
    }
    const std::string labels[] = {"Firmware:", msg::text(msg::Id::cli_keyboard_layout) + ':',
                                  msg::text(msg::Id::cli_wipe_after) + ':',
                                  msg::text(msg::Id::cli_account_slots) + ':'};
    const std::string layouts = msg::text(msg::Id::cli_available_layouts) + ':';
    // The values start in one column, no further left than the end of the
    // heading above the list of layouts.
    const std::size_t width =
        std::max(label_column({labels[0], labels[1], labels[2], labels[3]}), code_points(layouts));
    session.out() << padded(labels[0], width) << printable(c["version"].get<std::string>()) << '\n'
                  << padded(labels[1], width) << printable(c["layout"].get<std::string>()) << current_label << '\n'
                  << padded(labels[2], width)
                  << msg::text(msg::Id::cli_wipe_limit,
                               {c["wipe_limit"].get<int>(), c["wipe_min"].get<int>(), c["wipe_max"].get<int>()})
                  << '\n'
                  << padded(labels[3], width) << c["max_accounts"].get<int>() << '\n'
                  << layouts << '\n';
    for (const auto& option : c["layouts"]) {
      // setw holds for the next value alone, while std::left stays on the stream, so std::right
      // puts the alignment back. An id of two ASCII letters is followed by six spaces.
      session.out() << "  " << std::left << std::setw(8) << printable(option["id"].get<std::string>()) << std::right
                    << printable(option["label"].get<std::string>()) << '\n';
    }
  });
}

int run_set_layout(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  // The name is not checked here: a refusal comes back as the call's error. The confirmation
  // repeats the user's argument, not the bridge's result.
  auto result = session.call("set_layout", bridge::Json{{"layout", opts->positional[0]}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << msg::text(msg::Id::cli_layout_set, {printable(opts->positional[0])}) << '\n';
  });
}

int run_set_wipe(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  const std::string& text = opts->positional[0];
  // First of two checks: the text has to parse as a number before the stick is asked anything. The
  // range the stick reports is checked afterwards.
  const auto limit = serial::parse_decimal(text, 255);
  if (!limit) {
    session.err() << msg::text(msg::Id::cli_invalid_number, {text}) << '\n';
    return 2;
  }
  // Each stick has its own range; its refusal would not name it.
  auto config = session.call("get_stick_config", bridge::Json::object());
  if (!config) return config.error();
  const auto low = (*config)["wipe_min"].get<std::uint32_t>();
  const auto high = (*config)["wipe_max"].get<std::uint32_t>();
  // Both ends are allowed: with a range of 3 to 10, 2 and 11 stop here with exit code 2, while 3
  // and 10 go on to set_wipe_limit.
  if (*limit < low || *limit > high) {
    session.err() << msg::text(msg::Id::cli_wipe_out_of_range, {text, low, high}) << '\n';
    return 2;
  }
  auto result = session.call("set_wipe_limit", bridge::Json{{"limit", *limit}});
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_wipe_limit_set, {*limit}) << '\n'; });
}

// Asks the stick for its firmware version and rollback number, so it needs a port. The global
// --version is separate: parse_options merely sets a flag for it.
int run_version(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_firmware_version", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << msg::text(msg::Id::cli_firmware_version, {printable((*result)["version"].get<std::string>()),
                                                               (*result)["rollback"].get<std::uint32_t>()})
                  << '\n';
  });
}

}  // namespace sorvik::cli
