/*
 * Exercises the sweep history database from end to end. keep_sweep writes each report into a
 * History opened on a path, and each_past reads back each part's bandwidths. HistoryReader, with
 * figures, every_part and sweeps_page, shows the same data to a person. Tests close one History
 * object and open a fresh one on the same file, so every read comes from the file itself. Files
 * that are not a history of this tool are expected to throw DatabaseError and keep their size.
 */
#include "given/history.h"
#include "given/history_read.h"
#include "tell/history.h"
#include "tell/history_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Temporary folder named with the process id, so two test processes running at once get different
// folders. It is made on construction and removed, with everything in it, on destruction.
struct Folder {
  fs::path path = fs::temp_directory_path() /
                  ("history_test." + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  [[nodiscard]] std::string file(const char *name) const {
    return (path / name).string();
  }
};

// A measured ring of three, n3 at BANDWIDTH; the pair n1-n2 failed once.
sweep::Report ring_of_three(double bandwidth) {
  sweep::Report report;
  report.measured = true;
  report.nodes = 3;
  report.node_order = {"n1", "n2", "n3"};
  for (const auto &[one, other] :
       std::vector<sweep::Pair>{{"n1", "n2"}, {"n2", "n3"}, {"n3", "n1"}}) {
    sweep::Attempt attempt;
    attempt.verdict = sweep::Verdict::passed;
    attempt.figures =
        sweep::Figures{5e-6, one == "n3" || other == "n3" ? bandwidth : 1e9};
    sweep::PairRecord record{{one, other}, false, {attempt}};
    // The failed try is inserted before the passing one, so n1-n2 has two tries and passed on the
    // second, while the other pairs have one try each.
    if (one == "n1") {
      sweep::Attempt failed;
      failed.reason = "timed out after 30 s";
      record.attempts.insert(record.attempts.begin(), failed);
    }
    report.records.push_back(record);
  }
  report.occasion.host = "login1";
  return report;
}

// Flattens each_past into a map keyed "kind name", or "kind name-peer" for a link, such as "node
// n3" or "link n2-n3", each mapped to that part's bandwidths.
std::map<std::string, std::vector<double>> pasts(sweep::History &history,
                                                 std::size_t depth) {
  std::map<std::string, std::vector<double>> found;
  history.each_past(
      depth, [&](const sweep::PartKey &key, const sweep::PartPast &past) {
        found[std::string(sweep::part_kind_name(key.kind)) + " " + key.name +
              (key.peer.empty() ? "" : "-" + key.peer)] = past.bandwidths;
      });
  return found;
}

TEST(History, KeptSweepsReadBackAsEachPartsPast) {
  const Folder folder;
  const std::string path = folder.file("sweeps.db");
  // Each sweep gets its own History, which is destroyed at the end of the loop body before the
  // next one opens the file.
  for (const double bandwidth : {1e9, 0.9e9, 0.8e9}) {
    sweep::History history(path);
    sweep::keep_sweep(history, ring_of_three(bandwidth), 0);
  }
  sweep::History history(path);
  const auto found = pasts(history, 2);
  // The last two sweeps, oldest first; a node as fast as its best pair.
  EXPECT_EQ(found.at("node n3"), (std::vector<double>{0.9e9, 0.8e9}));
  EXPECT_EQ(found.at("node n1"), (std::vector<double>{1e9, 1e9}));
  EXPECT_EQ(found.at("link n2-n3"), (std::vector<double>{0.9e9, 0.8e9}));
  // Six parts are expected, matching the three nodes and three links of the ring.
  EXPECT_EQ(found.size(), 6U);
  // One row per kept sweep. For the tries count below, 6 is the two tries of n1-n2 in each of the
  // three sweeps.
  EXPECT_EQ(history.database().number("SELECT count(*) FROM sweeps"), 3);
  // Only the pair that took two tries has its tries kept.
  EXPECT_EQ(history.database().number("SELECT count(*) FROM tries"), 6);
  // The stored user_version must equal history_schema, which is the version a newer file is
  // refused against further down.
  EXPECT_EQ(history.database().number("PRAGMA user_version"),
            sweep::history_schema);
}

// What it was held to is kept, so that the next sweep holds it there too.
TEST(History, ADegradedPartKeepsWhatItWasHeldTo) {
  const Folder folder;
  const std::string path = folder.file("sweeps.db");
  auto report = ring_of_three(0.5e9);
  // The fifth value, 1e9, is expected back as held_to and the last value as degraded_since. The
  // 0.5e9 matches this sweep's measured bandwidth.
  report.degraded = std::vector<sweep::Degraded>{
      {sweep::PartKind::node, "n3", "", 0.5e9, 1e9, "2026-12-01T00:00:00Z"}};
  {
    sweep::History history(path);
    sweep::keep_sweep(history, report, 0);
  }
  sweep::History history(path);
  std::optional<double> held;
  std::string since;
  history.each_past(
      10, [&](const sweep::PartKey &key, const sweep::PartPast &past) {
        if (key.name == "n3" && key.kind == sweep::PartKind::node) {
          held = past.held_to;
          since = past.degraded_since;
        }
      });
  EXPECT_EQ(held, 1e9);
  EXPECT_EQ(since, "2026-12-01T00:00:00Z");
}

TEST(History, TwoSweepsWritingAtOnceAreBothKept) {
  const Folder folder;
  const std::string path = folder.file("sweeps.db");
  std::vector<std::thread> writers;
  for (int i = 0; i < 2; ++i) {
    // Each thread opens its own History on the same file and keeps 20 sweeps, so the two write at
    // once. A total of 40 rows shows no write was lost.
    writers.emplace_back([&path] {
      sweep::History history(path);
      for (int sweeps = 0; sweeps < 20; ++sweeps) {
        sweep::keep_sweep(history, ring_of_three(1e9), 0);
      }
    });
  }
  for (auto &writer : writers) {
    writer.join();
  }
  sweep::History history(path);
  EXPECT_EQ(history.database().number("SELECT count(*) FROM sweeps"), 40);
}

// Each file that is no history of ours is refused with why, and left as
// it was.
TEST(History, WhatIsNotOursIsRefusedWithWhy) {
  const Folder folder;
  const std::string good = folder.file("good.db");
  {
    sweep::History history(good);
    for (int i = 0; i < 50; ++i) {
      sweep::keep_sweep(history, ring_of_three(1e9), 0);
    }
  }
  const std::string truncated = folder.file("truncated.db");
  // The good file holds fifty sweeps. A copy cut to half its size is expected to be refused as
  // malformed.
  fs::copy_file(good, truncated);
  fs::resize_file(truncated, fs::file_size(good) / 2);
  const std::string foreign = folder.file("foreign.db");
  // A valid database that holds only an unrelated table.
  sweep::Database(foreign).run("CREATE TABLE mail (id INTEGER PRIMARY KEY)");
  const std::string newer = folder.file("newer.db");
  {
    sweep::History history(newer);
    // A real history whose user_version is then set to 99, so it should be refused as newer.
    history.database().run("PRAGMA user_version = 99");
  }
  const std::string text = folder.file("text.db");
  // Plain text padded with 4096 bytes, which should be refused as not a database.
  std::ofstream(text) << "node1 node2\n" << std::string(4096, 'x');
  const std::string link = folder.file("link.db");
  // A symbolic link whose target is the valid good file, refused anyway.
  fs::create_symlink(good, link);
  struct Case {
    std::string path;
    std::string why;
  };
  for (const auto &one :
       std::vector<Case>{{truncated, "malformed"},
                         {foreign, "not a history of exchange-sweep"},
                         {newer, "newer exchange-sweep (schema 99"},
                         {text, "not a database"},
                         {link, "symbolic link"}}) {
    // std::filesystem::file_size follows symbolic links, so for the link case this is the good
    // file's size.
    const auto size = fs::file_size(one.path);
    // Opening, reading or keeping may throw. Reaching ADD_FAILURE means all three went through on
    // a file that should have been refused.
    try {
      sweep::History history(one.path);
      pasts(history, 10);
      sweep::keep_sweep(history, ring_of_three(1e9), 0);
      ADD_FAILURE() << one.path << " was taken";
    } catch (const sweep::DatabaseError &error) {
      EXPECT_NE(std::string(error.what()).find(one.why), std::string::npos)
          << one.path << ": " << error.what();
      // The message must be a single line.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
    // Checked after the try, so a refused file must be neither grown nor cut, including by the
    // attempted keep_sweep.
    EXPECT_EQ(fs::file_size(one.path), size) << one.path;
  }
}

// Read back for a person: the last sweeps, a node's and a link's figures
// with the degraded sweep marked, and every node's line on the page.
TEST(History, ShownSweepBySweepForAPartAndOnAPage) {
  const Folder folder;
  const std::string path = folder.file("sweeps.db");
  {
    sweep::History history(path);
    for (const double bandwidth : {1e9, 1e9, 0.9e9, 0.5e9}) {
      auto report = ring_of_three(bandwidth);
      if (bandwidth < 0.6e9) {
        report.degraded = std::vector<sweep::Degraded>{
            {sweep::PartKind::node, "n3", "", bandwidth, 1e9, "since-4"}};
      }
      // Only the last sweep, at 0.5e9, is marked degraded and kept with status 1; the earlier
      // sweeps are kept with 0.
      sweep::keep_sweep(history, report, bandwidth < 0.6e9 ? 1 : 0);
    }
  }
  sweep::HistoryReader history(path);
  // Asking for 3 of the 4 sweeps leaves out the first, so the front is id 2 and the back is the
  // degraded sweep.
  const auto sweeps = history.sweeps(3);
  ASSERT_EQ(sweeps.size(), 3U);
  EXPECT_EQ(sweeps.front().id, 2);
  EXPECT_EQ(sweeps.back().status, 1);
  EXPECT_EQ(sweep::found_text(sweeps.back()), "degraded_node n3");
  const sweep::PartKey n3{sweep::PartKind::node, "n3", ""};
  const auto figures = history.figures(n3, 10);
  std::vector<double> seen;
  for (const auto &figure : figures) {
    // Bandwidth is optional and is read as 0 when absent. All four of n3's sweeps are expected,
    // oldest first.
    seen.push_back(figure.bandwidth.value_or(0));
  }
  EXPECT_EQ(seen, (std::vector<double>{1e9, 1e9, 0.9e9, 0.5e9}));
  // Only the degraded fourth sweep carries a held_to value.
  EXPECT_FALSE(figures[2].held_to);
  EXPECT_EQ(figures[3].held_to, 1e9);
  std::ostringstream table;
  sweep::write_part_table(table, n3, figures);
  EXPECT_NE(table.str().find("500.0 MB/s    5.0 us     degraded (held to "
                             "1000.0 MB/s, since since-4)"),
            std::string::npos)
      << table.str();
  // A link is asked for by its nodes in either order; n1-n2 failed once.
  const auto link = history.figures(sweep::link_key("n2", "n1"), 2);
  // With depth 2 the link's two newest sweeps come back. In the newer one, n1-n2 passed only on
  // its second try, so it reads as flaky.
  ASSERT_EQ(link.size(), 2U);
  EXPECT_EQ(link[1].verdict, "flaky");
  // every_part gives three parts here, against six from each_past. The page draws one polyline for
  // each of them.
  const auto parts = history.every_part(10);
  EXPECT_EQ(parts.size(), 3U);
  const std::string page = sweep::sweeps_page(history.sweeps(10), parts);
  std::size_t lines = 0;
  for (auto at = page.find("<polyline"); at != std::string::npos;
       at = page.find("<polyline", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3U);
  EXPECT_NE(page.find("class=\"degraded-name\">node n3<"), std::string::npos);
}

// Asking never makes or changes a file, and a name kept in it is text on
// the page, never markup.
TEST(History, ReadingMakesNothingAndEscapesWhatItReads) {
  const Folder folder;
  // Opening a missing file for reading throws and, as the next check shows, does not create it,
  // whereas History creates its file in the other tests.
  EXPECT_THROW(sweep::HistoryReader(folder.file("none.db")),
               sweep::DatabaseError);
  EXPECT_FALSE(fs::exists(folder.file("none.db")));
  const std::string path = folder.file("sweeps.db");
  {
    sweep::History history(path);
    auto report = ring_of_three(1e9);
    // A node name holding markup is stored as it is, so the page must escape what it reads back.
    report.records[0].pair.first = "<b>x</b>";
    sweep::keep_sweep(history, report, 0);
  }
  const auto size = fs::file_size(path);
  sweep::HistoryReader history(path);
  const std::string page =
      sweep::sweeps_page(history.sweeps(10), history.every_part(10));
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  // An unchanged size after building the page shows that reading wrote nothing.
  EXPECT_EQ(fs::file_size(path), size);
}

} // namespace
