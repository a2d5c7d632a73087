/*
 * Starts the core, handing it the desktop window's two functions.
 */
#include "lib/run.hpp"
#include "window/shell.hpp"

int main(int argc, char** argv) {
  return sorvik::run(argc, argv, {sorvik::shell::prepare_environment, sorvik::shell::run_window});
}
