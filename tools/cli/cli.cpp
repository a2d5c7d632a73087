#include "cli/cli.hpp"

#include <ostream>

#include "base/messages.hpp"
#include "base/version.hpp"
#include "cli/commands.hpp"
#include "cli/session.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {
namespace {

// The run's language for every text made in this process; cli_main runs
// inside the tests as well, so the one before comes back at the end.
class ProcessLanguage {
 public:
  explicit ProcessLanguage(msg::Lang lang) { msg::set_process_language(lang); }
  ~ProcessLanguage() { msg::set_process_language(before_); }
  ProcessLanguage(const ProcessLanguage&) = delete;
  ProcessLanguage& operator=(const ProcessLanguage&) = delete;

 private:
  msg::Lang before_ = msg::language();
};

}  // namespace

int cli_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& raw_err) {
  // Every message may quote the stick, a file or a server. Standard output
  // filters at each field instead, because its JSON must stay exact.
  TerminalStream err(raw_err);
  auto options = parse_options(args);
  // The help too speaks the run's language: a --lang anywhere on the line,
  // even after --help or a mistake, else the environment's.
  const ProcessLanguage language(options ? output_language(*options) : options.error().lang);
  for (const auto& arg : args) {
    if (arg == "-h" || arg == "--help") {
      // After a subcommand: that subcommand's help.
      const Subcommand* row = options && !options->rest.empty() ? find_subcommand(options->rest.front()) : nullptr;
      out << (row != nullptr ? subcommand_usage(*row) : usage());
      return 0;
    }
  }
  if (!options) {
    err << options.error().message << "\n\n" << usage();
    return 2;
  }
  if (options->version) {
    out << "sorvik-cli " << version::kPackage << '\n';
    return 0;
  }
  if (options->rest.empty()) {
    err << usage();
    return 2;
  }
  Session session(*options, in, out, err);
  // Progress is for a person watching; --json output is for a program.
  if (!options->json && is_terminal(raw_err)) session.show_progress_on(raw_err);

  const std::string& command = options->rest.front();
  const Subcommand* subcommand = find_subcommand(command);
  // Help needs no stick: no demo is started and no port touched for it.
  if (subcommand != nullptr && subcommand->run == run_help) return run_help(session, options->rest);
  if (!session.prepare()) return 1;
  if (subcommand != nullptr) return subcommand->run(session, options->rest);
  return unknown_command(err, command);
}

}  // namespace sorvik::cli
