/*
 * Checks the metrics text in Prometheus exposition format from to_metrics. scrape parses the text
 * into samples keyed by series and labels, plus a map from each family to its TYPE. The tests
 * compare these against the two_leaves report. They cover counts by verdict, findings per node,
 * link and uplink, median figures per node and uplink, label escaping, and a series count that
 * does not grow with repeated records.
 */
#include "records.h"
#include "tell/report.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Each sample of the text, "name{labels}" to its value; each family's TYPE.
struct Scrape {
  std::map<std::string, double> samples;
  std::map<std::string, std::string> types;
};

Scrape scrape(const std::string &text) {
  Scrape read;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // "# TYPE " is seven characters long, and what follows is the family name and then its type.
    if (line.rfind("# TYPE ", 0) == 0) {
      std::istringstream words(line.substr(7));
      std::string name;
      std::string type;
      words >> name >> type;
      read.types[name] = type;
    } else if (!line.empty() && line[0] != '#') {
      // The value starts after the last space, so spaces inside label values do not split the key.
      // Empty lines and comment lines other than TYPE are skipped.
      const auto space = line.rfind(' ');
      read.samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
  }
  return read;
}

// Four nodes under two leaves: n3 dead, n1-n4 slow, every other pair
// measured at 1 GB/s and 10 us.
sweep::Report two_leaves() {
  sweep::Report report;
  report.measured = true;
  report.nodes = 4;
  report.node_order = {"n1", "n2", "n3", "n4"};
  report.topology = sweep::Topology::parse(
      "SwitchName=a Nodes=n[1-2]\nSwitchName=b Nodes=n[3-4]\n"
      "SwitchName=top Switches=a,b\n");
  report.records = records("n1-n2 P, n2-n3 FF, n3-n4 FF, n4-n1 S, n2-n4 P");
  for (auto &record : report.records) {
    for (auto &attempt : record.attempts) {
      if (attempt.verdict != sweep::Verdict::failed) {
        // Failed tries get no figures, so n3, both of whose pairs failed, has no bandwidth at all.
        const double bandwidth =
            attempt.verdict == sweep::Verdict::slow ? 1e8 : 1e9;
        attempt.figures = sweep::Figures{1e-5, bandwidth};
      }
    }
  }
  report.findings.suspect_nodes = {"n3"};
  report.findings.slow_links = {{"n4", "n1"}};
  report.occasion.started = std::chrono::system_clock::from_time_t(1797121140);
  report.occasion.ended = std::chrono::system_clock::from_time_t(1797121200);
  return report;
}

TEST(Metrics, EachNodeAndUplinkWithItsFindingsAndMedians) {
  // The second argument, 1, comes back as exchange_sweep_exit_status.
  const auto read = scrape(sweep::to_metrics(two_leaves(), 1));
  // For n1 and for a's uplink, each with two figures, the expected median is their mean: (1e9 +
  // 1e8) / 2 = 5.5e8.
  const std::map<std::string, double> expected = {
      {"exchange_sweep_exit_status", 1},
      {"exchange_sweep_start_timestamp_seconds", 1797121140},
      {"exchange_sweep_end_timestamp_seconds", 1797121200},
      {"exchange_sweep_nodes", 4},
      {"exchange_sweep_pairs{verdict=\"failed\"}", 2},
      {"exchange_sweep_pairs{verdict=\"slow\"}", 1},
      {"exchange_sweep_pairs{verdict=\"passed\"}", 2},
      {"exchange_sweep_node_suspect{node=\"n3\"}", 1},
      {"exchange_sweep_node_suspect{node=\"n2\"}", 0},
      {"exchange_sweep_link_slow{node=\"n4\",peer=\"n1\"}", 1},
      {"exchange_sweep_uplink_suspect{switch=\"a\"}", 0},
      // n3 measured nothing; n1's pairs: 1 GB/s and 0.1 GB/s.
      {"exchange_sweep_node_bandwidth_bytes_per_second{node=\"n2\"}", 1e9},
      {"exchange_sweep_node_bandwidth_bytes_per_second{node=\"n1\"}", 5.5e8},
      {"exchange_sweep_node_latency_seconds{node=\"n4\"}", 1e-5},
      // Crossing a's uplink: n4-n1 and n2-n4.
      {"exchange_sweep_uplink_bandwidth_bytes_per_second{switch=\"a\"}", 5.5e8},
  };
  for (const auto &[series, value] : expected) {
    ASSERT_EQ(read.samples.count(series), 1U) << series;
    EXPECT_DOUBLE_EQ(read.samples.at(series), value) << series;
  }
  // A node with no figure gets no series, not a zero.
  EXPECT_EQ(read.samples.count(
                "exchange_sweep_node_bandwidth_bytes_per_second{node=\"n3\"}"),
            0U);
  // The top switch has no uplink; no link was named suspect.
  EXPECT_EQ(read.samples.count("exchange_sweep_uplink_slow{switch=\"top\"}"),
            0U);
  EXPECT_EQ(read.types.count("exchange_sweep_link_suspect"), 0U);
  // Every family that is declared must be a gauge.
  for (const auto &[name, type] : read.types) {
    EXPECT_EQ(type, "gauge") << name;
  }
}

// A label's value is escaped; the series do not grow with the pairs.
TEST(Metrics, LabelsEscapedAndSeriesByNodeNotPair) {
  auto report = two_leaves();
  // A name holding a quote and a backslash, which the label must write as \" and \\.
  report.node_order.emplace_back("odd\"name\\");
  report.findings.suspect_nodes.emplace_back("odd\"name\\");
  const std::string text = sweep::to_metrics(report, 1);
  EXPECT_NE(
      text.find("exchange_sweep_node_suspect{node=\"odd\\\"name\\\\\"} 1"),
      std::string::npos)
      << text;
  auto more = two_leaves();
  for (int i = 0; i < 50; ++i) {
    // Fifty copies of the last record add pairs but no new nodes or links, so the number of
    // samples must stay the same.
    more.records.push_back(more.records.back());
  }
  EXPECT_EQ(scrape(sweep::to_metrics(more, 1)).samples.size(),
            scrape(sweep::to_metrics(two_leaves(), 1)).samples.size());
}

} // namespace
