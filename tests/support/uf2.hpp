#pragma once
// UF2 images built in the test, block by block, so that each fault the
// check must find is one field changed in a small fixture.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/uf2.hpp"

namespace sorvik::test {

struct Uf2Block {
  std::uint32_t family = firmware::kFamilyRp2350ArmSecure;
  std::uint32_t number = 0;
  std::uint32_t count = 1;
  std::uint32_t payload = 256;
  std::uint32_t flags = firmware::kUf2FlagFamilyPresent;
  std::uint32_t magic0 = firmware::kUf2MagicStart0;
  std::uint32_t magic1 = firmware::kUf2MagicStart1;
  std::uint32_t magic_end = firmware::kUf2MagicEnd;
};

inline void put_word(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string uf2_bytes(const std::vector<Uf2Block>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    std::string block(firmware::kUf2BlockSize, '\0');
    put_word(block, 0, b.magic0);
    put_word(block, 4, b.magic1);
    put_word(block, 8, b.flags);
    put_word(block, 12, 0x10000000 + b.number * 256);  // target address in flash
    put_word(block, 16, b.payload);
    put_word(block, 20, b.number);
    put_word(block, 24, b.count);
    put_word(block, 28, b.family);
    for (std::size_t i = 32; i < 32 + 256; ++i) block[i] = static_cast<char>(i * 7 + b.number);
    put_word(block, 508, b.magic_end);
    out += block;
  }
  return out;
}

// Blocks 0..count-1 of one family.
inline std::vector<Uf2Block> uf2_family(std::uint32_t family, std::uint32_t count) {
  std::vector<Uf2Block> blocks;
  for (std::uint32_t n = 0; n < count; ++n) blocks.push_back({.family = family, .number = n, .count = count});
  return blocks;
}

inline std::string valid_uf2(std::uint32_t family = firmware::kFamilyRp2350ArmSecure, std::uint32_t count = 4) {
  return uf2_bytes(uf2_family(family, count));
}

}  // namespace sorvik::test
