#include "given/units.h"

#include <cstdio>

namespace sweep {

std::string latency_text(double seconds) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

std::string bandwidth_text(double bytes_per_second) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / 1e6);
  return text;
}

std::string share_text(double share) {
  char text[48];
  // Two places, or two figures below a tenth: 0.0012 is no 0.00.
  (void)std::snprintf(text, sizeof text, share >= 0.1 ? "%.2f" : "%.2g", share);
  return text;
}

} // namespace sweep
