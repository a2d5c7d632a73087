#pragma once
// Strict JSON reading: nlohmann accepts duplicate member names silently
// (the last one wins), which would let an ambiguous document through.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sorvik::jsonutil {

// Parses `text`, refusing duplicate member names. The error text is the
// reader's own (with line and column where it has them), without the piece
// of the text it quotes.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> parse_strict(std::string_view text);

}  // namespace sorvik::jsonutil
