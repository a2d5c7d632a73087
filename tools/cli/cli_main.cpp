#include <sys/prctl.h>

#include <iostream>

#include "cli/cli.hpp"

int main(int argc, char** argv) {
  // Passwords pass through this process: no core file and no debugger
  // attached by another process of the same user may read them.
  ::prctl(PR_SET_DUMPABLE, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sorvik::cli::cli_main(args, std::cin, std::cout, std::cerr);
}
