#pragma once
// Only for the clang fuzz build: clang 14 cannot use libstdc++ 12's
// std::expected, so tl::expected (same interface for what we use) stands in.
#include <tl/expected.hpp>

namespace std {
using tl::expected;
using tl::unexpected;
}  // namespace std
