// sorvik-cli speaks the language the environment asks for. The tests that
// pin its German texts run it in their own process and as a program of its
// own: both get a German environment here, whatever the machine's locale.
#include <cstdlib>

namespace {

// Before main, while no thread can be reading the environment.
[[maybe_unused]] const bool german = ::setenv("LC_ALL", "de_DE.UTF-8", 1) == 0;

}  // namespace
