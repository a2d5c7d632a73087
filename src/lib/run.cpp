#include "lib/run.hpp"

#include <cstdio>
#include <string_view>

namespace sorvik {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("pc-app %s\n", SORVIK_VERSION);
      return 0;
    }
  }
  // The window arrives with the desktop shell; until then the command
  // bridge is reachable through sorvik-cli.
  std::fprintf(stderr,
               "Sorvik: Das Programmfenster ist in dieser Version noch nicht enthalten.\n"
               "Bitte sorvik-cli verwenden, z. B.: sorvik-cli --demo ports\n");
  return 1;
}

}  // namespace sorvik
