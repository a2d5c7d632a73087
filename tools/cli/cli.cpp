#include "cli/cli.hpp"

#include <ostream>

#include "cli/commands.hpp"
#include "cli/session.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {

int cli_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& raw_err) {
  // Every message may quote the stick, a file or a server. Standard output
  // filters at each field instead, because its JSON must stay exact.
  TerminalStream err(raw_err);
  for (const auto& arg : args) {
    if (arg == "-h" || arg == "--help") {
      out << usage();
      return 0;
    }
  }
  auto options = parse_options(args);
  if (!options) {
    err << options.error().message << "\n\n" << usage();
    return 2;
  }
  if (options->rest.empty()) {
    err << usage();
    return 2;
  }
  Session session(*options, in, out, err);
  if (!session.prepare()) return 1;

  const std::string& command = options->rest.front();
  if (const Subcommand* subcommand = find_subcommand(command)) return subcommand->run(session, options->rest);
  return unknown_command(err, command);
}

}  // namespace sorvik::cli
