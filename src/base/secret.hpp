#pragma once
// Passwords, keys and the buffers that carried them are overwritten before
// their memory is let go. One helper for the whole program.

#include <string.h>  // explicit_bzero

#include <iterator>
#include <type_traits>

namespace sorvik::secret {

// Overwrites every byte of a contiguous buffer of plain bytes or numbers
// (std::string, std::vector<std::uint8_t>, std::array<char, N>).
template <typename Buffer>
requires std::is_trivially_copyable_v<std::remove_pointer_t<decltype(std::data(std::declval<Buffer&>()))>>
void wipe(Buffer& buffer) { ::explicit_bzero(std::data(buffer), std::size(buffer) * sizeof(*std::data(buffer))); }

// Wipes the buffer when the scope ends, whatever way it ends.
template <typename Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
  ~WipeOnExit() { wipe(buffer_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Buffer& buffer_;
};

}  // namespace sorvik::secret
