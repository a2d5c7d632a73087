#pragma once
// sorvik-cli: the headless face of the command bridge.

#include <iosfwd>
#include <string>
#include <vector>

namespace sorvik::cli {

// Exit status: 0 success, 1 the command failed (message on `err`),
// 2 usage, unknown command or argument error.
[[nodiscard]] int cli_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                           std::ostream& err);

}  // namespace sorvik::cli
