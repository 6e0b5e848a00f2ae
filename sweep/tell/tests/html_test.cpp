/*
 * Checks the page from to_html by parsing it as XML with pugixml and querying it with XPath. Each
 * pair cell is a div carrying data-pair, data-verdict, title and style, and node and switch names
 * carry class marks. ring_report builds four nodes under two switches, with one pair of each
 * verdict and n3 named suspect.
 */
#include "records.h"
#include "tell/report.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

sweep::Report ring_report() {
  sweep::Report report;
  report.options.pattern = sweep::Pattern::ring;
  // Each letter after a pair is one try, so n2-n3 FF has tries 0 and 1, and the reason below goes
  // on the second.
  report.records = records("n1-n2 P, n2-n3 FF, n3-n4 FP, n4-n1 HH");
  // Markup, quotes and an ampersand, which must reach the title attribute as text.
  report.records[1].attempts[1].reason = "<b>\"timed\" & out</b>";
  report.node_order = {"n1", "n2", "n3", "n4"};
  report.nodes = 4;
  report.topology = sweep::Topology::parse(
      "SwitchName=a Nodes=n[1-2]\nSwitchName=b Nodes=n[3-4]\n");
  report.findings.suspect_nodes = {"n3"};
  return report;
}

TEST(Page, ACellAPairEachWayWithItsVerdictAndReason) {
  const std::string page = sweep::to_html(ring_report());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(page.c_str())) << page;
  std::map<std::string, int> cells;
  for (const auto &found : document.select_nodes("//div[@data-pair]")) {
    const auto cell = found.node();
    ++cells[std::string(cell.attribute("data-pair").value()) + " " +
            cell.attribute("data-verdict").value()];
  }
  // Each pair has two cells with the same data-pair, one for each order of its nodes, so four
  // pairs give eight cells.
  EXPECT_EQ(cells,
            (std::map<std::string, int>{{"n1-n2 passed", 2},
                                        {"n2-n3 failed", 2},
                                        {"n3-n4 flaky", 2},
                                        {"n4-n1 exchanged-then-hung", 2}}));
  const auto failed = document.select_node("//div[@data-pair='n2-n3']").node();
  // The title is made of the pair, its verdict, its tries, its seconds and the last try's reason,
  // which the parser has already unescaped.
  EXPECT_STREQ(failed.attribute("title").value(),
               "n2-n3: failed, 2 tries, 0.0 s: <b>\"timed\" & out</b>");
  // Escaped, not markup: no element came from the reason.
  EXPECT_FALSE(document.select_node("//b"));
  EXPECT_TRUE(
      document.select_node("//div[@class='node suspect' and text()='n3']"));
  EXPECT_TRUE(document.select_node("//div[@class='switch' and text()='b']"));
}

TEST(Page, ThousandsOfNodesStaySmall) {
  sweep::Report report;
  report.options.pattern = sweep::Pattern::all;
  // All pairs of 600 nodes make 179,700 records, each passed unless it touches node7.
  const std::size_t count = 600;
  for (std::size_t i = 0; i < count; ++i) {
    report.node_order.push_back("node" + std::to_string(i));
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      sweep::PairRecord record{{report.node_order[i], report.node_order[j]},
                               false,
                               {sweep::Attempt{}}};
      record.attempts[0].verdict =
          i == 7 || j == 7 ? sweep::Verdict::failed : sweep::Verdict::passed;
      report.records.push_back(record);
    }
  }
  report.nodes = count;
  const std::string page = sweep::to_html(report);
  // The page must stay under 8 MiB (8 << 20 bytes).
  EXPECT_LT(page.size(), 8U << 20) << page.size();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(page.c_str()));
  const auto cells = document.select_nodes("//div[@data-verdict]");
  // At most 150 × 150 cells, far fewer than one per ordered pair (600 × 599), so nodes have to be
  // grouped into blocks.
  EXPECT_LE(cells.size(), 150U * 150U);
  // The block that holds node7 still shows its failure.
  EXPECT_TRUE(document.select_node("//div[@data-verdict='failed']"));
}

// Measured: passed and slow pairs take the bandwidth's colour; a failed,
// hung or never-run pair a mark outside it; and the suspect, slow and
// degraded names each a mark of their own.
TEST(Page, MarksOutsideTheScaleAndEachNameItsOwn) {
  auto report = ring_report();
  report.measured = true;
  report.records = records("n1-n2 P, n2-n3 F, n3-n4 S, n4-n1 N");
  for (auto &record : report.records) {
    for (auto &attempt : record.attempts) {
      if (attempt.verdict == sweep::Verdict::passed ||
          attempt.verdict == sweep::Verdict::slow) {
        attempt.figures = sweep::Figures{
            5e-6, attempt.verdict == sweep::Verdict::slow ? 1e6 : 1e9};
      }
    }
  }
  // With the fabric median bandwidth at 1e9, a passed pair at 1e9 takes the scale's top colour.
  // The slow pair at 1e6, a thousandth of the median, takes the bottom colour.
  report.fabric[0] = sweep::Medians{2, 5e-6, 1e9};
  report.findings.slow_nodes = {"n4"};
  report.degraded = std::vector<sweep::Degraded>{
      {sweep::PartKind::node, "n1", "", 0.5e9, 1e9, "2026-12-01T00:00:00Z"}};
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(sweep::to_html(report).c_str()));
  const auto style = [&](const char *pair) {
    return std::string(
        document
            .select_node(
                (std::string("//div[@data-pair='") + pair + "']").c_str())
            .node()
            .attribute("style")
            .value());
  };
  EXPECT_NE(style("n1-n2").find("background: rgb(253, 231, 37)"),
            std::string::npos);
  EXPECT_NE(style("n3-n4").find("background: rgb(68, 1, 84)"),
            std::string::npos);
  // The failed and not-run pairs get no background at all.
  for (const char *pair : {"n2-n3", "n4-n1"}) {
    EXPECT_EQ(style(pair).find("background"), std::string::npos) << pair;
  }
  // No history, no lines beside the names.
  EXPECT_FALSE(document.select_node("//div[@class='past']"));
  // Only n1 and n2 have a past, hence two lines. n1's last point, 0.5e9, is below its earlier 1e9,
  // which gives the single circle.
  report.node_past = {{"n1", {1e9, 1e9, 0.5e9}}, {"n2", {1e9}}};
  ASSERT_TRUE(document.load_string(sweep::to_html(report).c_str()));
  EXPECT_EQ(document.select_nodes("//div[@class='past']//polyline").size(), 2U);
  // n1's last point red: it is slower than it was.
  EXPECT_EQ(document.select_nodes("//div[@class='past']//circle").size(), 1U);
  for (const auto &[name, marks] :
       std::map<std::string, std::string>{{"n1", "node degraded-name"},
                                          {"n2", "node"},
                                          {"n3", "node suspect"},
                                          {"n4", "node slow-name"}}) {
    // The XPath compares the whole class attribute, so each name must carry exactly this set of
    // marks.
    EXPECT_TRUE(document.select_node(
        ("//div[@class='" + marks + "' and text()='" + name + "']").c_str()))
        << name;
  }
}

} // namespace
