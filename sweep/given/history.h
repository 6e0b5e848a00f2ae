// The history of sweeps a site keeps (--history): one SQLite file, opened
// and checked to be ours before anything is launched, and each part's
// figures over its last sweeps, read back. What a sweep writes into it is
// tell/history.cpp's.
#pragma once

#include "given/database.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace sweep {

// The schema's version; each older one has its migration in history.cpp.
constexpr int history_schema = 1;

// Throws DatabaseError unless DATABASE is empty or a history of this
// program's.
void check_ours(Database &database);

// A figure read back: a finite, positive number, or none.
std::optional<double> kept_figure(std::optional<double> value);

enum class PartKind { node, link, uplink };
const char *part_kind_name(PartKind kind);
// A part's name as every report gives it: a node's or uplink's own, a
// link's "a-b".
std::string part_name(PartKind kind, const std::string &name,
                      const std::string &peer);

// A node, a switch's uplink, or a link: its two nodes, in name order.
struct PartKey {
  PartKind kind = PartKind::node;
  std::string name;
  std::string peer; // a link's other node
  bool operator<(const PartKey &other) const {
    return std::tie(kind, name, peer) <
           std::tie(other.kind, other.name, other.peer);
  }
};
// The key of the link between ONE and OTHER.
PartKey link_key(const std::string &one, const std::string &other);

// A part's bandwidth in its last sweeps that measured it, oldest first;
// and, when the last of them found it degraded, what it was held to then
// and since when.
struct PartPast {
  std::vector<double> bandwidths;
  std::optional<double> held_to;
  std::string degraded_since;
};

class History {
public:
  // Opens PATH for reading and writing, made when it is not there, checked
  // to be a history of this program and brought to the current schema;
  // throws DatabaseError with why, in one line.
  explicit History(const std::string &path);

  // Each part measured in the last DEPTH sweeps that measured any, in
  // turn, with its past; parts in their key's order.
  void each_past(
      std::size_t depth,
      const std::function<void(const PartKey &, const PartPast &)> &visit);

  // The id of NAME, a node's or a switch's, added when new.
  std::int64_t name_id(const std::string &name);
  // Reads the names again: a writer does so in its transaction, as another
  // sweep may have added names since, or its own last one rolled back.
  void load_names();
  Database &database() { return *database_; }

private:
  std::unique_ptr<Database> database_;
  std::map<std::string, std::int64_t> ids_;
  std::map<std::int64_t, std::string> names_;
};

} // namespace sweep
