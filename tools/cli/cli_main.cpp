#include <iostream>

#include "cli/cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sorvik::cli::cli_main(args, std::cin, std::cout, std::cerr);
}
