#include "windows.h"

#include <algorithm>

namespace probe {

namespace {
constexpr std::size_t smallest = std::size_t{64} << 10U;
} // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): bytes, then seconds
Windows::Windows(std::size_t largest, double share)
    : size_(std::min(smallest, largest)), largest_(largest), share_(share) {}

bool Windows::after(double seconds, double elapsed) {
  if (growing_) {
    const bool slow = seconds >= share_ / 8;
    if (size_ >= largest_ || (slow && slow_once_)) {
      growing_ = false;
    } else if (slow) {
      // Once more at this size: a host busy with other work stalls one
      // window, and growth ended on it would leave the way only windows
      // too small to carry what the path can.
      slow_once_ = true;
    } else {
      size_ = std::min(size_ * 4, largest_);
      slow_once_ = false;
    }
  }
  const bool settled = !growing_ || slow_once_;
  return elapsed + (settled ? seconds : 0) < share_;
}

} // namespace probe
