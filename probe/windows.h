// How one way's windows grow, and when the way ends. The sender sends
// windows of messages, each acknowledged, growing fourfold from 64 KiB
// while a window is quick (under an eighth of the way's share of the measuring
// time), until another window like the last would end past the share.
#pragma once

#include <cstddef>

namespace probe {

class Windows {
public:
  Windows(std::size_t largest, double share);

  // The size of each message of the next window.
  std::size_t size() const { return size_; }

  // After a window of size() took SECONDS, ELAPSED since the way began:
  // whether another window follows.
  bool after(double seconds, double elapsed);

private:
  std::size_t size_;
  std::size_t largest_;
  double share_;
  bool growing_ = true;
  bool slow_once_ = false; // the last window slow, growth not yet ended
};

} // namespace probe
