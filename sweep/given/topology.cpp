/*
 * Expands Slurm host lists and reads a switch tree from topology.conf or scontrol lines into a map
 * of switches by name, plus a map from each node's host_key to its leaf. parse feeds each line to
 * add_line, then calls link once every line is read, which sets each switch's parent and refuses
 * missing children, double parents and cycles. The queries walk those parent links upward, or walk
 * the tree downward from its tops, so they rely on link having run.
 */
#include "given/topology.h"

#include "given/hosts.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

namespace sweep {

namespace {

// The parts of LIST split at commas that are not inside brackets.
std::vector<std::string> top_level_parts(const std::string &list) {
  // Starts with one empty part, so an empty list gives one empty part, which expand_part skips,
  // and "" expands to no names.
  std::vector<std::string> parts(1);
  int depth = 0;
  for (const char character : list) {
    // Depth may only be 0 or 1: a close with no open, or a nested open, is refused at once.
    depth += character == '[' ? 1 : character == ']' ? -1 : 0;
    if (depth < 0 || depth > 1) {
      throw TopologyError("unbalanced brackets in '" + list + "'");
    }
    // Commas inside brackets stay in the part, for expand_part to split as ranges.
    if (character == ',' && depth == 0) {
      parts.emplace_back();
    } else {
      parts.back() += character;
    }
  }
  if (depth != 0) {
    throw TopologyError("unbalanced brackets in '" + list + "'");
  }
  return parts;
}

// At most nine digits keeps every number below 1000000000, within even a 32-bit long, so stol
// cannot overflow.
bool digits(const std::string &text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// PREFIX[RANGES]SUFFIX into NAMES.
void expand_part(const std::string &part, std::vector<std::string> &names,
                 std::size_t limit) {
  // With no bracket the part is one name; an empty part, from "a,,b" or a trailing comma, is
  // dropped.
  const auto open = part.find('[');
  if (open == std::string::npos) {
    if (!part.empty()) {
      names.push_back(part);
    }
    return;
  }
  // top_level_parts has already balanced the brackets, so a close always follows the open here.
  const auto close = part.find(']', open);
  const std::string prefix = part.substr(0, open);
  const std::string suffix = part.substr(close + 1);
  if (suffix.find('[') != std::string::npos) {
    throw TopologyError("one bracket a name only: '" + part + "'");
  }
  // The text between the brackets, such as "08-10,12", split at its commas.
  std::istringstream ranges(part.substr(open + 1, close - open - 1));
  for (std::string range; std::getline(ranges, range, ',');) {
    // With no dash the range is one number; "1-2-3" leaves "2-3" as its last, which is not digits
    // and is refused.
    const auto dash = range.find('-');
    const std::string first = range.substr(0, dash);
    const std::string last =
        dash == std::string::npos ? first : range.substr(dash + 1);
    if (!digits(first) || !digits(last) || std::stol(last) < std::stol(first)) {
      std::string why = "no range of numbers: '";
      why += range;
      why += "' in '";
      why += part;
      why += "'";
      throw TopologyError(why);
    }
    for (long number = std::stol(first); number <= std::stol(last); ++number) {
      // The limit counts names across every part, checked before each push, so exactly LIMIT names
      // are allowed.
      if (names.size() >= limit) {
        throw TopologyError("more than " + std::to_string(limit) + " names");
      }
      std::string name = prefix;
      const std::string text = std::to_string(number);
      // Zero-padded as the range was written: n[01-10].
      name.append(first.size() > text.size() ? first.size() - text.size() : 0,
                  '0');
      name += text;
      name += suffix;
      names.push_back(name);
    }
  }
}

} // namespace

std::vector<std::string> expand_hostlist(const std::string &list,
                                         std::size_t limit) {
  std::vector<std::string> names;
  for (const auto &part : top_level_parts(list)) {
    expand_part(part, names, limit);
  }
  return names;
}

// Splits the line at whitespace into KEY=VALUE words; a repeated key keeps its last value, and a
// word without '=' is a key with an empty value.
void Topology::add_line(const std::string &line) {
  std::istringstream words(line);
  std::string name;
  std::string nodes;
  std::string children;
  for (std::string word; words >> word;) {
    const auto equals = word.find('=');
    const std::string key = word.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? "" : word.substr(equals + 1);
    if (key == "SwitchName") {
      name = value;
    } else if (key == "Nodes") {
      nodes = value;
    } else if (key == "Switches") {
      children = value;
    } else if (key != "Level" && key != "LinkSpeed") {
      throw TopologyError("unknown key '" + key + "'");
    }
  }
  // A line with no name, no nodes and no switches is skipped, which covers blank and comment-only
  // lines.
  if (name.empty()) {
    if (nodes.empty() && children.empty()) {
      return;
    }
    throw TopologyError("no SwitchName");
  }
  // Every name goes into the reports, a page among them.
  std::string all = name;
  all += ",";
  all += nodes;
  all += ",";
  all += children;
  // Name, nodes and switches are expanded as one list so that every name is checked; an empty
  // field is an empty part and is skipped.
  for (const auto &named : expand_hostlist(all)) {
    const std::string why = host_name_problem(named);
    if (!why.empty()) {
      throw TopologyError(why);
    }
  }
  // A switch named on several lines is merged into one entry, kept at its first place in order_.
  Switch &entry = switches_[name];
  if (std::find(order_.begin(), order_.end(), name) == order_.end()) {
    order_.push_back(name);
  }
  // scontrol show topology also lists, beside an upper switch's
  // switches, every node beneath them; a node's own switch is its leaf.
  if (!children.empty()) {
    // Since the upper switch's node list is dropped, each node keeps only its leaf.
    nodes.clear();
  }
  for (const auto &node : expand_hostlist(nodes)) {
    entry.nodes.push_back(node);
    // Keyed by host_key, so a node named twice, under two switches or twice under one, is refused.
    if (!leaf_of_.emplace(host_key(node), name).second) {
      throw TopologyError("node " + node + " is under two switches");
    }
  }
  const auto more = expand_hostlist(children);
  // Children are only recorded here; link checks them once every switch is known.
  entry.children.insert(entry.children.end(), more.begin(), more.end());
}

// Runs after every line, so a switch may name children that are defined further down.
void Topology::link() {
  for (const auto &[name, entry] : switches_) {
    for (const auto &child : entry.children) {
      const auto found = switches_.find(child);
      if (found == switches_.end()) {
        std::string why = "switch " + name;
        why += " names " + child;
        why += ", which is not a switch";
        throw TopologyError(why);
      }
      // A switch may have one parent: a second switch naming it, or one switch naming it twice, is
      // refused.
      if (!found->second.parent.empty()) {
        throw TopologyError("switch " + child + " is under two switches");
      }
      found->second.parent = name;
    }
  }
  // A cycle would leave no top: every switch must reach one.
  for (const auto &[name, entry] : switches_) {
    // Climbs the parents from each switch; a revisit means a cycle, and a switch naming itself is
    // caught on the first step.
    std::set<std::string> seen{name};
    for (std::string upper = entry.parent; !upper.empty();
         upper = switches_.at(upper).parent) {
      if (!seen.insert(upper).second) {
        throw TopologyError("switches in a cycle: " + name);
      }
    }
  }
}

// Text from '#' to the end of a line is dropped. Errors from add_line get a 1-based line number,
// while errors from link carry none.
Topology Topology::parse(const std::string &text) {
  Topology topology;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const auto comment = line.find('#');
    if (comment != std::string::npos) {
      line.resize(comment);
    }
    try {
      topology.add_line(line);
    } catch (const TopologyError &error) {
      throw TopologyError("line " + std::to_string(number) + ": " +
                          error.what());
    }
  }
  topology.link();
  return topology;
}

// Looked up by host_key, as leaf_of_ was filled.
std::optional<std::string> Topology::switch_of(const std::string &node) const {
  const auto found = leaf_of_.find(host_key(node));
  if (found == leaf_of_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<std::string> Topology::path_of(const std::string &node) const {
  const auto leaf = switch_of(node);
  if (!leaf) {
    return {};
  }
  std::vector<std::string> path{*leaf};
  const auto higher = above(*leaf);
  path.insert(path.end(), higher.begin(), higher.end());
  return path;
}

// The two paths' symmetric difference, NODE's part first: for n6 (leaf2, spine) and n1 (leaf1,
// spine) it gives leaf2, leaf1, and two nodes on one leaf give nothing.
std::vector<std::string> Topology::crossed(const std::string &node,
                                           const std::string &other) const {
  const auto mine = path_of(node);
  const auto theirs = path_of(other);
  std::vector<std::string> crossings;
  for (const auto *path : {&mine, &theirs}) {
    const auto &rest = path == &mine ? theirs : mine;
    std::copy_if(path->begin(), path->end(), std::back_inserter(crossings),
                 [&rest](const std::string &name) {
                   return std::find(rest.begin(), rest.end(), name) ==
                          rest.end();
                 });
  }
  return crossings;
}

// An unknown switch gives an empty path, as does a top.
std::vector<std::string> Topology::above(const std::string &switch_name) const {
  std::vector<std::string> path;
  const auto found = switches_.find(switch_name);
  for (std::string at = found == switches_.end() ? "" : found->second.parent;
       !at.empty(); at = switches_.at(at).parent) {
    path.push_back(at);
  }
  return path;
}

// A stack: tops are pushed in reverse order_ and children in reverse, so each pops in the order it
// was named. link allows at most one parent per switch and no cycles, so each switch appears once.
std::vector<std::string> Topology::switches() const {
  std::vector<std::string> order;
  // Depth first from each top, children in the order they are named.
  std::vector<std::string> pending;
  for (auto top = order_.rbegin(); top != order_.rend(); ++top) {
    if (switches_.at(*top).parent.empty()) {
      pending.push_back(*top);
    }
  }
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    order.push_back(name);
    const auto &children = switches_.at(name).children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return order;
}

bool Topology::has_uplink(const std::string &switch_name) const {
  const auto found = switches_.find(switch_name);
  return found != switches_.end() && !found->second.parent.empty();
}

std::vector<std::string>
Topology::in_order(const std::vector<std::string> &nodes) const {
  // The given spelling of each node, which the launchers are given.
  std::map<std::string, std::string> given;
  for (const auto &node : nodes) {
    given.emplace(host_key(node), node);
  }
  std::vector<std::string> order;
  for (const auto &name : switches()) {
    for (const auto &node : switches_.at(name).nodes) {
      const auto found = given.find(host_key(node));
      if (found != given.end()) {
        order.push_back(found->second);
      }
    }
  }
  // Nodes the tree does not name follow in their given order, duplicates included.
  std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(order),
               [&](const std::string &node) { return !switch_of(node); });
  return order;
}

bool Topology::same_switch(const std::string &node,
                           const std::string &other) const {
  // Two nodes the tree does not name both give no switch and so compare equal.
  return switch_of(node) == switch_of(other);
}

} // namespace sweep
