// The firmware file's check: whatever it accepts is whole, each block in
// exactly one family's numbering, and holds something the RP2350 runs;
// whatever it refuses, it says why.
#include <cstdlib>
#include <numeric>
#include <span>

#include "firmware/uf2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto checked = sorvik::firmware::check_uf2(std::span<const std::uint8_t>(data, size));
  if (!checked) {
    if (checked.error().empty()) std::abort();
    return 0;
  }
  const auto blocks = std::accumulate(checked->families.begin(), checked->families.end(), std::uint64_t{0},
                                      [](std::uint64_t sum, const auto& family) { return sum + family.blocks; });
  if (size % sorvik::firmware::kUf2BlockSize != 0 || blocks != size / sorvik::firmware::kUf2BlockSize) std::abort();
  if (checked->runnable().empty()) std::abort();
  return 0;
}
