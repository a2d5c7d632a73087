#pragma once
// The page's files, compiled into the program (generated from ui/).

#include <cstddef>
#include <span>
#include <string_view>

namespace sorvik::assets {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::span<const unsigned char> data;
};

[[nodiscard]] std::span<const Asset> all();

// Exact path look-up; nothing for a path that is not embedded.
[[nodiscard]] inline const Asset* find(std::string_view path) {
  for (const auto& asset : all()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace sorvik::assets
