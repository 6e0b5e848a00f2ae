/*
 * Checks that the history command reads into a query naming at most one part, and that each
 * malformed or conflicting line is a usage refusal prefixed with the sweep's name.
 */
#include "given/history_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the program name first, as argv[0], before the words are parsed.
sweep::ParsedQuery parse(std::vector<const char *> words) {
  words.insert(words.begin(), "history");
  return sweep::parse_history_query(static_cast<int>(words.size()),
                                    words.data());
}

TEST(HistoryQuery, APartByItsNamesAndNothingElse) {
  // The link is given as "n9 n2" on purpose, so the test can check that the names are reordered.
  const auto link = parse({"h.db", "--link", "n9", "n2", "--last", "5"});
  ASSERT_TRUE(link.query) << link.message;
  EXPECT_EQ(link.query->database, "h.db");
  EXPECT_EQ(link.query->last, 5U);
  ASSERT_TRUE(link.query->part);
  EXPECT_EQ(link.query->part->kind, sweep::PartKind::link);
  // In name order, as the history keeps a link.
  EXPECT_EQ(link.query->part->name, "n2");
  EXPECT_EQ(link.query->part->peer, "n9");
  const auto all = parse({"h.db", "--html", "h.html"});
  ASSERT_TRUE(all.query);
  EXPECT_FALSE(all.query->part);
  EXPECT_EQ(all.query->html, "h.html");
  // Refused, in order: no database, two parts, a name starting with '-', a name holding ';', a
  // link to itself, a link without its peer, a --last of zero, and an unknown option.
  for (const auto &words : std::vector<std::vector<const char *>>{
           {},
           {"h.db", "--node", "n1", "--uplink", "leaf1"},
           {"h.db", "--node", "-rf"},
           {"h.db", "--uplink", "a;b"},
           {"h.db", "--link", "n1", "n1"},
           {"h.db", "--link", "n1"},
           {"h.db", "--last", "0"},
           {"h.db", "--colour", "red"}}) {
    const auto refused = parse(words);
    EXPECT_FALSE(refused.query) << (words.size() > 1 ? words[1] : "");
    EXPECT_EQ(refused.status, sweep::ExitStatus::usage);
    EXPECT_EQ(refused.message.rfind("exchange-sweep: ", 0), 0U)
        << refused.message;
  }
}

} // namespace
