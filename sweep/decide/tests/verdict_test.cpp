/*
 * Checks judge(), which turns one job's Outcome and a timeout bound into an Attempt, and
 * final_verdict(), which folds a pair's attempts into one verdict. The exchange cases need exactly
 * the sent and received lines, in either order. The probe cases, with a third argument of true,
 * need one exchange-probe line from each rank with matching partner and value, and they keep the
 * latency and the smaller bandwidth as figures. tried() builds records from one letter per attempt
 * for the final_verdict table.
 */
#include "decide/verdict.h"

#include <gtest/gtest.h>

namespace {

using sweep::Attempt;
using sweep::Outcome;
using sweep::Verdict;

const std::string sent = " process 0 : 777 has to sent to: 1\n";
const std::string received = " process 1 : 777 has been received from: 0\n";

TEST(Judge, VerdictAndReasonFromHowTheJobEnded) {
  struct Case {
    const char *what;
    Outcome outcome;
    Verdict verdict;
    std::string reason;
  };
  // Per these cases, a reason is the first informative stderr line, with dashes and blank lines
  // skipped. A signal line is preferred when one appears, and "status N" is used otherwise. A
  // timeout quotes the 30 s bound rather than the 30.2 s taken.
  const Case cases[] = {
      {"the two lines",
       {0, false, false, 0.4, sent + received, ""},
       Verdict::passed,
       ""},
      {"either order",
       {0, false, false, 0.4, received + sent, ""},
       Verdict::passed,
       ""},
      {"lone processes",
       {0, false, false, 0.2, "needs 2 processors \nneeds 2 processors \n", ""},
       Verdict::failed,
       "each process ran alone (\"needs 2 processors\"): the launcher is not "
       "of the program's MPI"},
      {"a line more",
       {0, false, false, 0.4, sent + received + "hello\n", ""},
       Verdict::failed,
       "unexpected output:  process 0 : 777 has to sent to: 1"},
      {"only one line",
       {0, false, false, 0.4, sent, ""},
       Verdict::failed,
       "unexpected output:  process 0 : 777 has to sent to: 1"},
      {"stderr says why",
       {255, false, false, 2.1, "",
        "---------\n\nUCX ERROR no usable devices\nmore\n"},
       Verdict::failed,
       "UCX ERROR no usable devices"},
      {"a rank's crash, by its signal",
       {139, false, false, 0.7, "",
        "[node15:12676] *** Process received signal ***\n"
        "[node15:12676] Signal: Segmentation fault (11)\n"
        "[node15:12676] Signal code: Address not mapped (1)\n"},
       Verdict::failed,
       "[node15:12676] Signal: Segmentation fault (11)"},
      {"status only",
       {143, false, false, 2.1, sent, ""},
       Verdict::failed,
       "status 143"},
      {"timed out",
       {255, true, false, 30.2, "", "APPLICATION TIMED OUT\n"},
       Verdict::failed,
       "timed out after 30 s"},
      {"exchanged, then hung",
       {137, true, false, 40, received + sent, ""},
       Verdict::exchanged_then_hung,
       "exchanged, then hung: no exit within 30 s"},
      {"one line, then hung",
       {137, true, false, 40, sent, ""},
       Verdict::failed,
       "timed out after 30 s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The 30 is the bound quoted in timeout reasons; status and seconds must reach the attempt
    // unchanged.
    const Attempt attempt = sweep::judge(c.outcome, 30);
    EXPECT_EQ(attempt.verdict, c.verdict);
    EXPECT_EQ(attempt.reason, c.reason);
    EXPECT_EQ(attempt.status, c.outcome.status);
    EXPECT_DOUBLE_EQ(attempt.seconds, c.outcome.seconds);
  }
}

// Outcome{status, timed_out, cut_short, seconds, out, err, dropped}
TEST(Judge, WhatTheSweepItselfCutOrLost) {
  // cut_short without a timeout counts as not_run, since the job had not yet exceeded its bound.
  const Attempt cut = sweep::judge({143, false, true, 3, sent, "", 0}, 30);
  EXPECT_EQ(cut.verdict, Verdict::not_run);
  // The bound had passed before the sweep was stopped: a failure still.
  const Attempt late = sweep::judge({143, true, true, 31, "", "", 0}, 30);
  EXPECT_EQ(late.verdict, Verdict::failed);
  // A status of -1 fails even with both lines present.
  const Attempt lost =
      sweep::judge({-1, false, false, 0.4, sent + received, "", 0}, 30);
  EXPECT_EQ(lost.verdict, Verdict::failed);
  EXPECT_EQ(lost.reason, "its exit status was lost");
  // The two lines, then a flood that was dropped: not a pass.
  const Attempt flood =
      sweep::judge({0, false, false, 2, sent + received, "", 512}, 30);
  EXPECT_EQ(flood.verdict, Verdict::failed);
  // What a job said is made safe, and its reason is one short line.
  const Attempt hostile = sweep::judge({1, false, false, 1, "",
                                        "\x1b[2J\xe9"
                                        "chec\r" +
                                            std::string(500, 'x'),
                                        0},
                                       30);
  // The reason must lose the \x1b and \r bytes and stay within 210 bytes, even though stderr
  // carries 500 more x's.
  EXPECT_EQ(hostile.reason.find('\x1b'), std::string::npos);
  EXPECT_EQ(hostile.reason.find('\r'), std::string::npos);
  EXPECT_EQ(hostile.reason.rfind("\xEF\xBF\xBD[2J\xEF\xBF\xBD"
                                 "chec",
                                 0),
            0U);
  EXPECT_LE(hostile.reason.size(), 210U); // 200 code points, two of 3 bytes
}

// A pair's tries "PF..." (passed, failed, exchanged-then-hung, not-run,
// slow, h: hung after a slow measure, m: hung after a fast one; A and Z
// passed and slow alone).
sweep::PairRecord tried(const std::string &tries) {
  // Every record is the pair a-b with no attempts until the letters add them.
  sweep::PairRecord record{{"a", "b"}, false, {}};
  for (char verdict : tries) {
    Attempt attempt;
    // A and Z set the engine to alone, then fall through as P and S.
    if (verdict == 'A' || verdict == 'Z') {
      attempt.engine = sweep::Engine::alone;
      verdict = verdict == 'A' ? 'P' : 'S';
    }
    // m gives the hung try fast figures of 5 us and 1e9 B/s; h sets hung_slow instead and has no
    // figures.
    if (verdict == 'm') {
      attempt.figures = sweep::Figures{5e-6, 1e9};
    }
    // Any letter not listed, F included, becomes failed.
    attempt.verdict = verdict == 'P' ? Verdict::passed
                      : verdict == 'H' || verdict == 'h' || verdict == 'm'
                          ? Verdict::exchanged_then_hung
                      : verdict == 'N' ? Verdict::not_run
                      : verdict == 'S' ? Verdict::slow
                                       : Verdict::failed;
    attempt.hung_slow = verdict == 'h';
    record.attempts.push_back(attempt);
  }
  return record;
}

TEST(Judge, WhatAPairsTriesComeTo) {
  // Not-run tries add nothing, so FN is failed and PN is passed; a pass beside a failure, in
  // either order, is flaky.
  const std::pair<const char *, Verdict> cases[] = {
      {"P", Verdict::passed},
      {"F", Verdict::failed},
      {"FF", Verdict::failed},
      {"FP", Verdict::flaky},
      {"HP", Verdict::flaky},
      {"PF", Verdict::flaky},
      {"H", Verdict::exchanged_then_hung},
      {"FH", Verdict::exchanged_then_hung},
      {"", Verdict::not_run},
      {"N", Verdict::not_run},
      {"FN", Verdict::failed},
      {"PN", Verdict::passed},
      // Slow: measured slow on every try that ran; one slow measure beside a
      // try that failed or hung is no slow verdict, unless the hung try
      // measured slow before it hung.
      {"SS", Verdict::slow},
      {"SN", Verdict::slow},
      {"SP", Verdict::passed},
      {"FS", Verdict::flaky},
      {"SH", Verdict::flaky},
      {"HS", Verdict::flaky},
      {"Sh", Verdict::slow},
      {"hS", Verdict::slow},
      {"hh", Verdict::slow},
      {"hH", Verdict::flaky},
      {"hF", Verdict::flaky},
      {"hP", Verdict::flaky},
      // Measured alone, the rounds' passed and slow give way; a hang at the
      // end of a try that measured says nothing of speed then.
      {"PZ", Verdict::slow},
      {"SA", Verdict::passed},
      {"SSA", Verdict::passed},
      {"mPZ", Verdict::slow},
      {"HPZ", Verdict::flaky},
      {"mPA", Verdict::flaky},
      {"FPZ", Verdict::flaky},
      {"mP", Verdict::flaky},
  };
  for (const auto &[tries, verdict] : cases) {
    SCOPED_TRACE(tries);
    EXPECT_EQ(sweep::final_verdict(tried(tries)), verdict);
  }
}

TEST(Judge, TheProbesTwoLinesWithTheirFigures) {
  // Builds one probe line; value defaults to 777 and partner is always the other rank.
  const auto line = [](int rank, const char *latency, const char *bandwidth,
                       const char *value = "777") {
    return "exchange-probe rank=" + std::to_string(rank) +
           " partner=" + std::to_string(1 - rank) + " value=" + value +
           " latency_s=" + latency + " bandwidth_bytes_per_s=" + bandwidth +
           " bytes=1 seconds=1\n";
  };
  // Rank 1's line comes first, so order is free here too; the two bandwidths differ, so the figure
  // kept shows which one is chosen.
  const std::string both = line(1, "7e-06", "2e9") + line(0, "7e-06", "1.5e9");
  const Attempt passed = sweep::judge({0, false, false, 1, both, ""}, 30, true);
  EXPECT_EQ(passed.verdict, Verdict::passed);
  ASSERT_TRUE(passed.figures);
  EXPECT_DOUBLE_EQ(passed.figures->latency_s, 7e-06);
  EXPECT_DOUBLE_EQ(passed.figures->bandwidth, 1.5e9); // the slower way
  // Each case breaks one rule: a rank missing, a rank repeated, differing values, the exchange
  // program's lines, or an extra line. None of them gets figures.
  const std::pair<const char *, std::string> failed[] = {
      {"one rank's line", line(0, "7e-06", "1e9")},
      {"rank 0 twice", line(0, "7e-06", "1e9") + line(0, "7e-06", "1e9")},
      {"another value", line(0, "7e-06", "1e9") + line(1, "7e-06", "1e9", "0")},
      {"exchange's lines", sent + received},
      {"a line more", both + "hello\n"},
  };
  for (const auto &[what, out] : failed) {
    SCOPED_TRACE(what);
    const Attempt attempt =
        sweep::judge({0, false, false, 1, out, ""}, 30, true);
    EXPECT_EQ(attempt.verdict, Verdict::failed);
    EXPECT_FALSE(attempt.figures);
  }
  // Both lines, then no end: the message crossed, and was measured.
  const Attempt hung = sweep::judge({137, true, false, 31, both, ""}, 30, true);
  EXPECT_EQ(hung.verdict, Verdict::exchanged_then_hung);
  ASSERT_TRUE(hung.figures);
  EXPECT_DOUBLE_EQ(hung.figures->bandwidth, 1.5e9);
}

} // namespace
