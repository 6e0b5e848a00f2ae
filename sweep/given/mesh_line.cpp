/*
 * Reads one line printed by the mesh program, "exchange-mesh " followed by key=value fields, into
 * a MeshLine, or none when the line is not exactly one of three shapes. After the length check,
 * the head check and the split into fields, the rank is read first. The field count then picks the
 * shape: rank and host is an identity line, rank and end gives the number of rounds, and anything
 * else must be a pair's line, which pair_line checks.
 */
#include "given/mesh_line.h"

#include "given/fields.h"
#include "given/hosts.h"
#include "given/numbers.h"

#include <cmath>

namespace sweep {

namespace {

constexpr std::string_view head = "exchange-mesh ";

// Both checks are needed: printed_number alone would take "+3", "3.0" or "1e2", which all_digits
// refuses, and digits alone could go past 1e7.
std::optional<std::size_t> whole(std::string_view text) {
  const auto value = printed_number(text, 0, 1e7);
  if (!value || !all_digits(text)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(*value);
}

// A pair's line: its round, partner and result, and a done pair's figures.
std::optional<MeshLine> pair_line(const Fields &fields, MeshLine parsed) {
  const auto round = field(fields, "round");
  const auto partner = field(fields, "partner");
  const auto result = field(fields, "result");
  if (!round || !partner || !result || !whole(*round) || !whole(*partner)) {
    return std::nullopt;
  }
  parsed.round = *whole(*round);
  parsed.partner = *whole(*partner);
  parsed.result = std::string(*result);
  // A pair that timed out or failed carries only rank, round, partner and result, so it must have
  // exactly four fields.
  if (parsed.result == "timed_out" || parsed.result == "failed") {
    return fields.size() == 4 ? std::optional<MeshLine>(parsed) : std::nullopt;
  }
  const auto value = field(fields, "value");
  const auto latency = field(fields, "latency_s");
  const auto bandwidth = field(fields, "bandwidth_bytes_per_s");
  // A done line needs exactly seven fields with the three figures among them, and any other result
  // is none.
  if (parsed.result != "done" || fields.size() != 7 || !value || !latency ||
      !bandwidth) {
    return std::nullopt;
  }
  const auto got = printed_number(*value, -2147483648.0, 2147483647.0);
  const auto seconds = printed_number(*latency, -1, 3600);
  const auto bytes = printed_number(*bandwidth, -1, 1e15);
  // The value's range is int's, so the cast below fits, and the floor test refuses a fraction such
  // as 7.5.
  if (!got || *got != std::floor(*got) || !seconds || !bytes) {
    return std::nullopt;
  }
  parsed.value = static_cast<int>(*got);
  parsed.latency_s = *seconds;
  parsed.bandwidth = *bytes;
  return parsed;
}

} // namespace

std::optional<MeshLine> parse_mesh_line(std::string_view line) {
  if (line.size() > longest_mesh_line || line.substr(0, head.size()) != head) {
    return std::nullopt;
  }
  line.remove_prefix(head.size());
  const auto fields = fields_of(line);
  if (!fields) {
    return std::nullopt;
  }
  MeshLine parsed;
  const auto rank = field(*fields, "rank");
  if (!rank || !whole(*rank)) {
    return std::nullopt;
  }
  parsed.rank = *whole(*rank);
  // Only rank with host and nothing else makes an identity line, and a name that host_name_problem
  // objects to makes the whole line none.
  if (const auto host = field(*fields, "host"); host && fields->size() == 2) {
    parsed.kind = MeshLine::Kind::identity;
    parsed.host = std::string(*host);
    return host_name_problem(parsed.host).empty()
               ? std::optional<MeshLine>(parsed)
               : std::nullopt;
  }
  if (const auto end = field(*fields, "end"); end && fields->size() == 2) {
    parsed.kind = MeshLine::Kind::end;
    const auto rounds = whole(*end);
    if (!rounds) {
      return std::nullopt;
    }
    parsed.round = *rounds;
    return parsed;
  }
  return pair_line(*fields, parsed);
}

} // namespace sweep
