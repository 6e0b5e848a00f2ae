// A path's figures as every report shows them.
#pragma once

#include <string>

namespace sweep {

// "6.1 us"
std::string latency_text(double seconds);
// "2300.0 MB/s"
std::string bandwidth_text(double bytes_per_second);
// "0.47": a share of a reference
std::string share_text(double share);

} // namespace sweep
