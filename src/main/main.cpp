#include "lib/run.hpp"

int main(int argc, char** argv) { return sorvik::run(argc, argv); }
