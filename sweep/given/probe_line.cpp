#include "given/probe_line.h"

#include "given/fields.h"
#include "given/numbers.h"

#include <cmath>

namespace sweep {

namespace {

constexpr std::string_view head = "exchange-probe ";
// Longer than any line the probe prints.
constexpr std::size_t longest = 400;

// FIELDS' KEY as a whole number within [LOW, HIGH], or none.
std::optional<double> whole(const Fields &fields, std::string_view key,
                            double low, double high) {
  const auto text = field(fields, key);
  const auto value = text ? printed_number(*text, low, high) : std::nullopt;
  return value && *value == std::floor(*value) ? value : std::nullopt;
}

std::optional<double> number(const Fields &fields, std::string_view key,
                             double low, double high) {
  const auto text = field(fields, key);
  return text ? printed_number(*text, low, high) : std::nullopt;
}

} // namespace

std::optional<ProbeLine> parse_probe_line(std::string_view line) {
  if (line.size() > longest || line.substr(0, head.size()) != head) {
    return std::nullopt;
  }
  const auto fields = fields_of(line.substr(head.size()));
  if (!fields) {
    return std::nullopt;
  }
  // Every key known; the probe's own counts, when there, numbers too.
  std::size_t known = 5;
  for (const char *count : {"bytes", "seconds"}) {
    if (field(*fields, count)) {
      if (!number(*fields, count, 0, 1e18)) {
        return std::nullopt;
      }
      ++known;
    }
  }
  const auto rank = whole(*fields, "rank", 0, 1e7);
  const auto partner = whole(*fields, "partner", 0, 1e7);
  const auto value = whole(*fields, "value", -2147483648.0, 2147483647.0);
  // An hour is no path's latency; -1 is none measured.
  const auto latency = number(*fields, "latency_s", -1, 3600);
  const auto bandwidth = number(*fields, "bandwidth_bytes_per_s", -1, 1e15);
  if (fields->size() != known || !rank || !partner || !value || !latency ||
      !bandwidth) {
    return std::nullopt;
  }
  return ProbeLine{static_cast<int>(*rank), static_cast<int>(*partner),
                   static_cast<int>(*value), *latency, *bandwidth};
}

} // namespace sweep
