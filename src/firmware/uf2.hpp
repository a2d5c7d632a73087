#pragma once
// What a firmware file must be before the stick is sent into its boot
// loader: a UF2 image whose blocks are whole and numbered without gaps, for
// a chip family the stick's RP2350 runs. The boot loader ignores anything
// else and stays where it is, which leaves the stick without its firmware.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace sorvik::firmware {

inline constexpr std::size_t kUf2BlockSize = 512;
inline constexpr std::uint32_t kUf2MagicStart0 = 0x0A324655;
inline constexpr std::uint32_t kUf2MagicStart1 = 0x9E5D5157;
inline constexpr std::uint32_t kUf2MagicEnd = 0x0AB16F30;
inline constexpr std::uint32_t kUf2FlagFamilyPresent = 0x00002000;
inline constexpr std::uint32_t kUf2MaxPayload = 476;

inline constexpr std::uint32_t kFamilyRp2040 = 0xE48BFF56;
inline constexpr std::uint32_t kFamilyAbsolute = 0xE48BFF57;
inline constexpr std::uint32_t kFamilyData = 0xE48BFF58;
inline constexpr std::uint32_t kFamilyRp2350ArmSecure = 0xE48BFF59;
inline constexpr std::uint32_t kFamilyRp2350RiscV = 0xE48BFF5A;
inline constexpr std::uint32_t kFamilyRp2350ArmNonSecure = 0xE48BFF5B;

struct Uf2Family {
  std::uint32_t id = 0;
  std::uint32_t blocks = 0;
  friend bool operator==(const Uf2Family&, const Uf2Family&) = default;
};

// The families of a checked image, in the order they first appear.
struct Uf2Image {
  std::vector<Uf2Family> families;
  // The families the chip runs (not the absolute or data blocks beside them).
  [[nodiscard]] std::vector<std::uint32_t> runnable() const;
};

// Checks an image block by block: feed the blocks in file order, then
// finish. Memory grows with the block counts the file declares, which are
// bounded by its size. The first fault, in the language of this thread,
// stops the check.
class Uf2Checker {
 public:
  // Refuses a size that is no whole number of blocks.
  [[nodiscard]] static std::expected<Uf2Checker, std::string> start(std::uint64_t file_size);
  // The next whole blocks of the file (a multiple of the block size).
  [[nodiscard]] std::expected<void, std::string> blocks(std::span<const std::uint8_t> data);
  [[nodiscard]] std::expected<Uf2Image, std::string> finish();

 private:
  explicit Uf2Checker(std::uint64_t file_size);
  [[nodiscard]] std::expected<void, std::string> block(std::span<const std::uint8_t, kUf2BlockSize> data);

  struct Seen {
    Uf2Family family;
    std::vector<bool> numbers;
  };
  std::uint64_t total_blocks_;
  std::uint64_t index_ = 0;
  std::vector<Seen> seen_;
};

// The whole check over bytes in memory (tests, small files).
[[nodiscard]] std::expected<Uf2Image, std::string> check_uf2(std::span<const std::uint8_t> bytes);

// "RP2350 (ARM, Secure)", "0xE48BFF56" for a family without a name of its own.
[[nodiscard]] std::string family_label(std::uint32_t id);
// The runnable families of the image, by label, joined with ", ".
[[nodiscard]] std::string image_label(const Uf2Image& image);

}  // namespace sorvik::firmware
