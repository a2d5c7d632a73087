#pragma once
// Turns fuzz input into reply lines the way the exchange does (lossy UTF-8,
// trimmed, empty lines dropped), so the parsers see what they see in use.
#include <cstdint>
#include <string_view>

#include "serial/exchange.hpp"

inline sorvik::serial::Lines fuzz_reply_lines(const std::uint8_t* data, std::size_t size) {
  sorvik::serial::ReplyAssembler assembler;
  assembler.feed(std::string_view(reinterpret_cast<const char*>(data), size));
  assembler.finish();
  return assembler.take_lines();
}
