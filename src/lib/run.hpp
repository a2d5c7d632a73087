#pragma once

namespace sorvik {

// Starts the application and returns its exit status when it ends.
[[nodiscard]] int run(int argc, char** argv);

}  // namespace sorvik
