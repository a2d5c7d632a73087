/*
 * Checks a UF2 image block by block and keeps, for each chip family, a record of which block
 * numbers have been seen. A check runs start(), then blocks() in file order, then finish(); faults
 * within a block surface at once, while gaps and the lack of a runnable family can only be known
 * at the end. The labels at the bottom turn family ids into text for messages and display.
 */
#include "firmware/uf2.hpp"

#include <algorithm>
#include <cstdio>

#include "base/messages.hpp"

namespace sorvik::firmware {
namespace {

// UF2 stores its words little-endian whatever the host.
std::uint32_t word_at(std::span<const std::uint8_t, kUf2BlockSize> data, std::size_t offset) {
  // The bytes 55 46 32 0A give 0x0A324655, which is kUf2MagicStart0. The casts come before the
  // shifts because a plain byte would become a signed int, and a shift by 24 could reach its sign
  // bit.
  return static_cast<std::uint32_t>(data[offset]) | static_cast<std::uint32_t>(data[offset + 1]) << 8 |
         static_cast<std::uint32_t>(data[offset + 2]) << 16 | static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

std::string hex(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

bool is_rp2350(std::uint32_t id) {
  return id == kFamilyRp2350ArmSecure || id == kFamilyRp2350RiscV || id == kFamilyRp2350ArmNonSecure;
}

// Absolute and data blocks may accompany firmware but do not count as runnable, so finish() still
// asks for an RP2350 family.
bool allowed(std::uint32_t id) { return is_rp2350(id) || id == kFamilyAbsolute || id == kFamilyData; }

std::unexpected<std::string> fault(msg::Id id, std::initializer_list<msg::Value> values) {
  return std::unexpected(msg::text(id, values));
}

}  // namespace

std::vector<std::uint32_t> Uf2Image::runnable() const {
  std::vector<std::uint32_t> out;
  for (const auto& family : families) {
    if (is_rp2350(family.id)) out.push_back(family.id);
  }
  return out;
}

Uf2Checker::Uf2Checker(std::uint64_t file_size) : total_blocks_(file_size / kUf2BlockSize) {}

std::expected<Uf2Checker, std::string> Uf2Checker::start(std::uint64_t file_size) {
  // A size of 0 passes here with no blocks; finish() then refuses it for want of an RP2350 family.
  if (file_size % kUf2BlockSize != 0) return fault(msg::Id::uf2_size, {file_size});
  return Uf2Checker(file_size);
}

std::expected<void, std::string> Uf2Checker::blocks(std::span<const std::uint8_t> data) {
  for (std::size_t at = 0; at + kUf2BlockSize <= data.size(); at += kUf2BlockSize) {
    if (auto ok = block(data.subspan(at).first<kUf2BlockSize>()); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> Uf2Checker::block(std::span<const std::uint8_t, kUf2BlockSize> data) {
  // Counted up before any check, so messages name the block's position in the file from 0, which
  // may differ from its number within its family.
  const std::uint64_t at = index_++;
  if (word_at(data, 0) != kUf2MagicStart0 || word_at(data, 4) != kUf2MagicStart1) {
    return fault(msg::Id::uf2_start_magic, {at});
  }
  if (word_at(data, 508) != kUf2MagicEnd) return fault(msg::Id::uf2_end_magic, {at});
  const std::uint32_t flags = word_at(data, 8);
  const std::uint32_t payload = word_at(data, 16);
  // The header takes 32 bytes and the end magic starts at 508, which leaves 476 for the payload.
  if (payload > kUf2MaxPayload) return fault(msg::Id::uf2_payload, {at, payload});
  // Without this flag the word at offset 28 is not a family id, so it must be tested before that
  // word is read as one.
  if ((flags & kUf2FlagFamilyPresent) == 0) return fault(msg::Id::uf2_no_family, {at});
  const std::uint32_t id = word_at(data, 28);
  if (id == kFamilyRp2040) return fault(msg::Id::uf2_rp2040, {});
  if (!allowed(id)) return fault(msg::Id::uf2_foreign_family, {hex(id)});

  const std::uint32_t number = word_at(data, 20);
  const std::uint32_t count = word_at(data, 24);
  auto it = std::ranges::find_if(seen_, [&](const Seen& s) { return s.family.id == id; });
  // Every block of a family has to declare the same count, since the first one fixed the size of
  // `numbers`.
  if (it != seen_.end() && count != it->family.blocks) {
    return fault(msg::Id::uf2_block_count, {at, count, family_label(id), it->family.blocks});
  }
  // Keeps the index into `numbers` in range, and also refuses a count of 0, as no number is below
  // it.
  if (number >= count) return fault(msg::Id::uf2_block_number, {at, number, family_label(id), count});
  if (it == seen_.end()) {
    // A count beyond the file's blocks cannot be complete; refusing it here
    // also keeps a forged count from taking memory.
    if (count > total_blocks_) return fault(msg::Id::uf2_count_beyond_file, {family_label(id), count, total_blocks_});
    // push_back may move the elements, and `it` was the end position anyway, so it is set anew to
    // the added entry.
    seen_.push_back(Seen{{id, count}, std::vector<bool>(count, false)});
    it = std::prev(seen_.end());
  }
  // Blocks may come in any order, but each number only once per family.
  if (it->numbers[number]) return fault(msg::Id::uf2_duplicate, {number, family_label(id)});
  it->numbers[number] = true;
  return {};
}

std::expected<Uf2Image, std::string> Uf2Checker::finish() {
  Uf2Image image;
  for (const auto& seen : seen_) {
    // With a count of 3 and blocks 0 and 2 seen, the first false is at index 1, and 1 is reported
    // as the missing number.
    const auto gap = std::ranges::find(seen.numbers, false);
    if (gap != seen.numbers.end()) {
      return fault(msg::Id::uf2_gap,
                   {family_label(seen.family.id), std::distance(seen.numbers.begin(), gap), seen.family.blocks});
    }
    image.families.push_back(seen.family);
  }
  if (image.runnable().empty()) return fault(msg::Id::uf2_no_rp2350, {});
  return image;
}

std::expected<Uf2Image, std::string> check_uf2(std::span<const std::uint8_t> bytes) {
  auto checker = Uf2Checker::start(bytes.size());
  if (!checker) return std::unexpected(std::move(checker.error()));
  if (auto ok = checker->blocks(bytes); !ok) return std::unexpected(std::move(ok.error()));
  return checker->finish();
}

std::string family_label(std::uint32_t id) {
  switch (id) {
    case kFamilyRp2350ArmSecure: return msg::text(msg::Id::uf2_family_arm_secure);
    case kFamilyRp2350RiscV: return msg::text(msg::Id::uf2_family_riscv);
    case kFamilyRp2350ArmNonSecure: return msg::text(msg::Id::uf2_family_arm_nonsecure);
    case kFamilyAbsolute: return msg::text(msg::Id::uf2_family_absolute);
    case kFamilyData: return msg::text(msg::Id::uf2_family_data);
    default: return hex(id);
  }
}

std::string image_label(const Uf2Image& image) {
  std::string out;
  for (const auto id : image.runnable()) {
    if (!out.empty()) out += ", ";
    out += family_label(id);
  }
  return out;
}

}  // namespace sorvik::firmware
