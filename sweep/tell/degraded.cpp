// The parts held against their own past, as the JSON and the table say.
#include "given/units.h"
#include "tell/report.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

namespace sweep {

// Returns null when the report holds no degraded list, and an empty array when the list is there
// but empty. The share is bandwidth over held_to, and 0 where held_to is not positive; for
// example, 2.5e9 held to 5e9 gives 0.5.
nlohmann::ordered_json degraded_json(const Report &report) {
  if (!report.degraded) {
    return nullptr;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto &part : *report.degraded) {
    nlohmann::ordered_json one = {{"kind", part_kind_name(part.kind)}};
    if (part.kind == PartKind::link) {
      // A link is named by its two nodes; every other kind is named by its name alone.
      one["nodes"] = {part.name, part.peer};
    } else {
      one["name"] = part.name;
    }
    one["bandwidth_bytes_per_s"] = part.bandwidth;
    one["past_bytes_per_s"] = part.held_to;
    one["share"] = part.held_to > 0 ? part.bandwidth / part.held_to : 0;
    one["since"] = part.since;
    list.push_back(std::move(one));
  }
  return list;
}

// Returns empty when there is no list, and "degraded: none" when the list is empty. Otherwise the
// first part follows a space and each later one follows ", ".
std::string degraded_line(const Report &report) {
  if (!report.degraded) {
    return "";
  }
  std::string line = "degraded:";
  if (report.degraded->empty()) {
    return line + " none";
  }
  const char *separator = " ";
  for (const auto &part : *report.degraded) {
    // The share is written fixed, with two decimals (0.5 becomes "0.50"). Only the span up to
    // written.ptr is used, because to_chars writes no terminator.
    std::array<char, 16> share{};
    const auto written =
        std::to_chars(share.data(), share.data() + share.size(),
                      part.held_to > 0 ? part.bandwidth / part.held_to : 0,
                      std::chars_format::fixed, 2);
    line += separator;
    line += std::string(part_kind_name(part.kind)) + " " +
            part_name(part.kind, part.name, part.peer) + " (" +
            std::string(share.data(), written.ptr) + " of its past, " +
            bandwidth_text(part.bandwidth) + " against " +
            bandwidth_text(part.held_to) + ", since " + part.since + ")";
    separator = ", ";
  }
  return line;
}

} // namespace sweep
