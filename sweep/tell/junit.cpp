// The JUnit report: a test case a pair, failed, skipped (not run) or
// passed, each with its verdict word as a property; then a suite of what
// was found, each suspect and a global fault a failed test case, so that
// a dashboard shows what the sweep blames, not only which pairs failed.
#include "tell/report.h"

#include <pugixml.hpp>

#include <algorithm>
#include <iterator>

#include <sstream>

namespace sweep {

namespace {

// Running totals for one testsuite, gathered while its test cases are appended. add_totals writes
// them only after the cases exist, and to_junit adds two tallies together for the testsuites
// element.
struct Tally {
  double time = 0;
  int tests = 0;
  int failures = 0;
  int skipped = 0;
};

void add_totals(pugi::xml_node node, const Tally &tally,
                const std::string &name) {
  // Each prepend puts its attribute first, so writing them in reverse gives the order name, tests,
  // failures, skipped, time. These come ahead of any attribute already on the node.
  node.prepend_attribute("time") = tally.time;
  node.prepend_attribute("skipped") = tally.skipped;
  node.prepend_attribute("failures") = tally.failures;
  node.prepend_attribute("tests") = tally.tests;
  node.prepend_attribute("name") = name.c_str();
}

// One testcase per record, in report.records order. Each case adds its last run's time and one
// test to TALLY, and one failure or one skip where its verdict calls for it.
void pairs_suite(pugi::xml_node suite, const Report &report, Tally &tally) {
  for (const auto &record : report.records) {
    const Verdict verdict = final_verdict(record);
    const Attempt *last = last_run(record);
    // A record with no run has no last attempt: its time is 0, and a failure's body is left empty.
    const double seconds = last != nullptr ? last->seconds : 0.0;
    auto test = suite.append_child("testcase");
    // Confirmation records are grouped under "<program>.confirmation", and every other record
    // under the pattern's word.
    test.append_attribute("classname") =
        (std::string(program_name) + "." +
         (record.confirmation ? "confirmation"
                              : word_of(report.options.pattern)))
            .c_str();
    test.append_attribute("name") = pair_name(record.pair).c_str();
    test.append_attribute("time") = seconds;
    tally.time += seconds;
    ++tally.tests;
    auto properties = test.append_child("properties");
    auto property = properties.append_child("property");
    property.append_attribute("name") = "verdict";
    property.append_attribute("value") = verdict_name(verdict);
    property = properties.append_child("property");
    property.append_attribute("name") = "tries";
    property.append_attribute("value") =
        static_cast<unsigned>(record.attempts.size());
    // The reason is worked out once. It becomes the failure message, the skip message or a
    // system-out note, depending on the verdict.
    const std::string reason = pair_reason(record);
    // Both failed and slow count as JUnit failures. The verdict word goes in type so a dashboard
    // can tell the two apart, and the body is the last attempt's err text.
    if (verdict == Verdict::failed || verdict == Verdict::slow) {
      ++tally.failures;
      auto failure = test.append_child("failure");
      failure.append_attribute("message") = reason.c_str();
      failure.append_attribute("type") = verdict_name(verdict);
      failure.text() = last != nullptr ? last->err.c_str() : "";
    } else if (verdict == Verdict::not_run) {
      ++tally.skipped;
      test.append_child("skipped").append_attribute("message") = reason.c_str();
    } else if (!reason.empty()) {
      test.append_child("system-out").text() =
          (std::string(verdict_name(verdict)) + ": " + reason).c_str();
    }
  }
}

// A finding as a failed test case: its kind, its name, what it means.
struct Row {
  std::string kind;
  std::string name;
  std::string message;
};

// The two overloads let the generic lambda in rows_of take both lists of node or switch names and
// lists of Pairs. A name is returned as it is.
std::string name_of(const std::string &node) { return node; }
std::string name_of(const Pair &link) { return pair_name(link); }

// Every finding, failed first, then slow.
std::vector<Row> rows_of(const Findings &found) {
  std::vector<Row> rows;
  // The global fault comes first, with its own text as the message.
  if (found.global_fault) {
    rows.push_back({"global-fault", "global fault", *found.global_fault});
  }
  // Appends one Row per item, in the container's order, all with the same fixed message. The auto
  // parameter lets one lambda serve string lists and Pair lists alike.
  const auto each = [&rows](const char *kind, const auto &items,
                            const char *message) {
    std::transform(items.begin(), items.end(), std::back_inserter(rows),
                   [&](const auto &item) {
                     return Row{kind, name_of(item), message};
                   });
  };
  each("suspect-switch", found.suspect_switches,
       "every pair of its nodes failed, inside it and out");
  each("suspect-uplink", found.suspect_uplinks,
       "every pair across it failed, and its nodes passed with each other");
  each("suspect-node", found.suspect_nodes,
       "failed with two or more partners, one of them known-good");
  each("suspect-link", found.suspect_links,
       "failed on every try; both nodes passed with others");
  each("undetermined", found.undetermined,
       "failed, and the evidence names neither it nor its partner");
  each("slow-uplink", found.slow_uplinks,
       "every pair across it was slow, and its nodes fast with each other");
  each("slow-node", found.slow_nodes,
       "slow with two or more partners, one of them fast");
  each("slow-link", found.slow_links,
       "slow on every try; both nodes fast with others");
  if (found.slow_everywhere) {
    rows.push_back(
        {"slow-everywhere", "slow everywhere", *found.slow_everywhere});
  }
  return rows;
}

// One failed test case a finding; one passed case when there is none.
void findings_suite(pugi::xml_node suite, const Report &report, Tally &tally) {
  // Every row counts as one test and one failure, with time 0, so this suite adds nothing to the
  // combined time.
  for (const auto &row : rows_of(report.findings)) {
    auto test = suite.append_child("testcase");
    test.append_attribute("classname") =
        (std::string(program_name) + "." + row.kind).c_str();
    test.append_attribute("name") = row.name.c_str();
    test.append_attribute("time") = 0.0;
    auto failure = test.append_child("failure");
    failure.append_attribute("message") = row.message.c_str();
    failure.append_attribute("type") = row.kind.c_str();
    ++tally.tests;
    ++tally.failures;
  }
  // This relies on TALLY starting at zero, as to_junit passes a fresh one: zero tests then means
  // no findings. The single placeholder case passes after a complete sweep and is skipped after an
  // interrupted one.
  if (tally.tests == 0) {
    auto test = suite.append_child("testcase");
    test.append_attribute("classname") =
        (std::string(program_name) + ".findings").c_str();
    test.append_attribute("name") = "nothing is suspect";
    test.append_attribute("time") = 0.0;
    if (!report.complete) {
      test.append_child("skipped").append_attribute("message") =
          "the sweep was interrupted";
      ++tally.skipped;
    }
    ++tally.tests;
  }
}

} // namespace

// Builds a declaration and one testsuites element holding two testsuites, the pairs first and then
// the findings. Each suite gets its totals after its cases are filled in, and the document is
// saved with two-space indentation.
std::string to_junit(const Report &report) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto suites = document.append_child("testsuites");
  auto pairs = suites.append_child("testsuite");
  Tally pair_tally;
  pairs_suite(pairs, report, pair_tally);
  add_totals(pairs, pair_tally,
             std::string(program_name) + " " + word_of(report.options.pattern));
  auto findings = suites.append_child("testsuite");
  Tally found_tally;
  findings_suite(findings, report, found_tally);
  add_totals(findings, found_tally, std::string(program_name) + " findings");
  // Only the pair tally carries time, so copying it gives the combined time. Tests, failures and
  // skips from the findings suite are added on top.
  Tally all = pair_tally;
  all.tests += found_tally.tests;
  all.failures += found_tally.failures;
  all.skipped += found_tally.skipped;
  add_totals(suites, all,
             std::string(program_name) + " " + word_of(report.options.pattern));
  std::ostringstream out;
  document.save(out, "  ");
  return out.str();
}

} // namespace sweep
