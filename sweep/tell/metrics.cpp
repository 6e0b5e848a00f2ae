// The sweep for Prometheus: node_exporter's textfile collector reads the
// file. Series grow with nodes and switches, never with pairs: a pair has
// a series only when it is named.
#include "decide/parts.h"
#include "decide/report.h"
#include "tell/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

namespace {

// A label's value, escaped as the text format asks.
std::string escaped(const std::string &text) {
  // Escapes only backslash, double quote and newline, as the Prometheus text format asks for label
  // values. For example, a"b becomes a\"b, and other bytes pass through unchanged.
  std::string out;
  for (const char letter : text) {
    if (letter == '\\' || letter == '"') {
      out += '\\';
      out += letter;
    } else if (letter == '\n') {
      out += "\\n";
    } else {
      out += letter;
    }
  }
  return out;
}

// The shortest text that reads back as VALUE.
std::string number(double value) {
  // to_chars with no precision writes the shortest form that reads back exactly. For example, 0.1
  // gives "0.1" and 1.0 gives "1".
  std::array<char, 32> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), value);
  return {text.data(), written.ptr};
}

double epoch_seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// One family: its HELP and TYPE before its first sample; a family with
// no sample is left out.
class Family {
public:
  // OUT must outlive the Family. help_ stays non-empty until the first add, so the HELP and TYPE
  // lines are written once, just before the first sample. With no add they are never written, and
  // every family is typed gauge.
  Family(std::string &out, std::string name, std::string help)
      : out_(&out), name_(std::move(name)), help_(std::move(help)) {}
  void add(double value, const std::string &labels = "") {
    if (!help_.empty()) {
      *out_ +=
          "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " gauge\n";
      help_.clear();
    }
    *out_ += name_ + (labels.empty() ? "" : "{" + labels + "}") + " " +
             number(value) + "\n";
  }

private:
  std::string *out_;
  std::string name_;
  std::string help_; // until it is written
};

std::string label(const std::string &key, const std::string &value) {
  return key + "=\"" + escaped(value) + "\"";
}

// Each family here gets one unlabelled sample. STATUS is written as given by the caller.
void sweep_families(std::string &out, const Report &report, int status) {
  Family(out, "exchange_sweep_start_timestamp_seconds",
         "When the sweep started, in seconds since the epoch.")
      .add(epoch_seconds(report.occasion.started));
  Family(out, "exchange_sweep_end_timestamp_seconds",
         "When the sweep ended, in seconds since the epoch.")
      .add(epoch_seconds(report.occasion.ended));
  Family(out, "exchange_sweep_duration_seconds", "How long the sweep took.")
      .add(report.usage.wall_seconds);
  Family(out, "exchange_sweep_exit_status",
         "The status the sweep ended with (0: nothing found).")
      .add(status);
  Family(out, "exchange_sweep_complete",
         "1 when the sweep ran to its end, 0 when it was cut short.")
      .add(report.complete ? 1 : 0);
  Family(out, "exchange_sweep_nodes", "The nodes swept.")
      .add(static_cast<double>(report.nodes));
  Family(out, "exchange_sweep_global_fault",
         "1 when the fault is no node's, but the whole job's or fabric's.")
      .add(report.findings.global_fault ? 1 : 0);
  // The pairs family always has six samples, one per verdict label, even when a count is zero.
  const Counts counts = count(report.records);
  Family pairs(out, "exchange_sweep_pairs", "The pairs swept, by verdict.");
  pairs.add(static_cast<double>(counts.passed), label("verdict", "passed"));
  pairs.add(static_cast<double>(counts.failed), label("verdict", "failed"));
  pairs.add(static_cast<double>(counts.flaky), label("verdict", "flaky"));
  pairs.add(static_cast<double>(counts.hung),
            label("verdict", "exchanged-then-hung"));
  pairs.add(static_cast<double>(counts.not_run), label("verdict", "not-run"));
  pairs.add(static_cast<double>(counts.slow), label("verdict", "slow"));
}

// The switches with an uplink.
std::vector<std::string> uplinks_of(const Topology &topology) {
  // Keeps the order of topology.switches().
  const auto all = topology.switches();
  std::vector<std::string> uplinks;
  std::copy_if(
      all.begin(), all.end(), std::back_inserter(uplinks),
      [&](const std::string &name) { return topology.has_uplink(name); });
  return uplinks;
}

// For each of NAMES: 1 when it is in NAMED, else 0.
void flags(Family family, const std::string &key,
           const std::vector<std::string> &names,
           const std::vector<std::string> &named) {
  const std::set<std::string> marked(named.begin(), named.end());
  for (const auto &name : names) {
    family.add(marked.count(name) != 0 ? 1 : 0, label(key, name));
  }
}

// The median latency and bandwidth of each part's pairs: a node's, or a
// switch's uplink's.
void figure_families(std::string &out, const std::string &part,
                     const std::map<std::string, std::vector<Figures>> &all) {
  // An uplink's series are labelled by its switch, since uplinks are keyed by switch name.
  const std::string key = part == "node" ? "node" : "switch";
  // The medians are computed once, then walked twice so that all latency samples come before all
  // bandwidth samples. This keeps each family's lines together, as the text format requires.
  std::vector<std::pair<std::string, Medians>> medians;
  medians.reserve(all.size());
  for (const auto &[name, figures] : all) {
    medians.emplace_back(label(key, name), medians_of(figures));
  }
  Family latency(out, "exchange_sweep_" + part + "_latency_seconds",
                 "The median latency of the " + part + "'s measured pairs.");
  for (const auto &[labels, one] : medians) {
    latency.add(one.latency_s, labels);
  }
  Family bandwidth(
      out, "exchange_sweep_" + part + "_bandwidth_bytes_per_second",
      "The median bandwidth of the " + part + "'s measured pairs.");
  for (const auto &[labels, one] : medians) {
    bandwidth.add(one.bandwidth, labels);
  }
}

void link_family(std::string &out, const std::string &name,
                 const std::string &help, const std::vector<Pair> &links) {
  // One sample of 1 per link, labelled with both its nodes. With no links, the family is left out.
  Family family(out, name, help);
  for (const auto &link : links) {
    family.add(1, label("node", link.first) + "," + label("peer", link.second));
  }
}

// With a history: 1 for each node and uplink slower than it was, else 0,
// and the links that are.
void degraded_families(std::string &out, const Report &report) {
  // With no history, no degraded family is written at all.
  if (!report.degraded) {
    return;
  }
  std::map<PartKind, std::vector<std::string>> named;
  std::vector<Pair> links;
  // A link has two names, so it is kept as a Pair. Other parts are grouped by kind.
  for (const auto &part : *report.degraded) {
    if (part.kind == PartKind::link) {
      links.push_back({part.name, part.peer});
    } else {
      named[part.kind].push_back(part.name);
    }
  }
  // operator[] yields an empty list for a kind with no degraded part, so every node still gets a
  // 0.
  flags(Family(out, "exchange_sweep_node_degraded",
               "1 when the node is slower than it was in its past sweeps."),
        "node", report.node_order, named[PartKind::node]);
  flags(Family(out, "exchange_sweep_uplink_degraded",
               "1 when the uplink is slower than it was in its past sweeps."),
        "switch", uplinks_of(report.topology), named[PartKind::uplink]);
  link_family(out, "exchange_sweep_link_degraded",
              "A link slower than it was in its past sweeps.", links);
}

void part_families(std::string &out, const Report &report) {
  const Findings &found = report.findings;
  const auto &nodes = report.node_order;
  flags(Family(out, "exchange_sweep_node_suspect",
               "1 when the node is named suspect: it failed with others."),
        "node", nodes, found.suspect_nodes);
  flags(
      Family(out, "exchange_sweep_node_slow", "1 when the node is named slow."),
      "node", nodes, found.slow_nodes);
  flags(Family(out, "exchange_sweep_node_undetermined",
               "1 when the node failed but no rule could name it."),
        "node", nodes, found.undetermined);
  const auto uplinks = uplinks_of(report.topology);
  flags(Family(out, "exchange_sweep_uplink_suspect",
               "1 when the switch's uplink is named suspect."),
        "switch", uplinks, found.suspect_uplinks);
  flags(Family(out, "exchange_sweep_uplink_slow",
               "1 when the switch's uplink is named slow."),
        "switch", uplinks, found.slow_uplinks);
  flags(Family(out, "exchange_sweep_switch_suspect",
               "1 when the switch itself is named suspect."),
        "switch", report.topology.switches(), found.suspect_switches);
  link_family(out, "exchange_sweep_link_suspect",
              "A link named suspect: both its nodes passed with others.",
              found.suspect_links);
  link_family(out, "exchange_sweep_link_slow", "A link named slow.",
              found.slow_links);
  degraded_families(out, report);
  // Figure families are written only for a measured sweep, from per-node and per-uplink
  // collections built by part_figures.
  if (report.measured) {
    const PartFigures parts = part_figures(report.records, report.topology);
    figure_families(out, "node", parts.nodes);
    figure_families(out, "uplink", parts.uplinks);
  }
}

} // namespace

// Writes the sweep-wide families first and then the per-part ones, all appended to one string.
std::string to_metrics(const Report &report, int status) {
  std::string out;
  sweep_families(out, report, status);
  part_families(out, report);
  return out;
}

} // namespace sweep
