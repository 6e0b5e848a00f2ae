/*
 * Turns how one try of a pair ended into a verdict, a reason and figures, and folds a pair's tries
 * into its final verdict. judge reads the bounded standard output as lines and looks either for
 * the two fixed exchange lines or, when measured, for the probe lines that probe_lines parses. A
 * cut-short run, a timeout and a clean exit each take their own branch before standard error is
 * searched for a reason. The record helpers below read a PairRecord's attempts, and the last alone
 * try found by settled_alone overrides what the rounds said.
 */
#include "decide/verdict.h"

#include "given/numbers.h"
#include "given/probe_line.h"
#include "given/text.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace sweep {

namespace {

// has_line compares whole lines, so any extra character, such as a trailing carriage return that
// getline leaves in place, keeps the line from counting.
constexpr const char *sent_line = " process 0 : 777 has to sent to: 1";
constexpr const char *received_line =
    " process 1 : 777 has been received from: 0";

// Splits on newline only: a trailing newline adds no empty line, so "a\nb\n" gives two lines,
// which is what judge's two-line test relies on.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool has_line(const std::vector<std::string> &lines, const char *line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Both lines of the probe, one a rank, each with 777; the pair's figures
// (rank 0's latency, the slower way's bandwidth) when both measured.
bool probe_lines(const std::vector<std::string> &lines,
                 std::optional<Figures> &figures) {
  // Seat 0 takes rank 0 and seat 1 every other rank, but only ranks 0 and 1 are seated, and the
  // first good line of each wins, so a repeated line is ignored.
  std::array<std::optional<ProbeLine>, 2> ranks;
  for (const auto &line : lines) {
    const auto parsed = parse_probe_line(line);
    if (!parsed || parsed->partner != 1 - parsed->rank ||
        parsed->value != 777) {
      continue;
    }
    auto &seat = parsed->rank == 0 ? ranks[0] : ranks[1];
    if ((parsed->rank == 0 || parsed->rank == 1) && !seat) {
      seat = parsed;
    }
  }
  if (!ranks[0] || !ranks[1]) {
    return false;
  }
  // A negative figure is taken as not measured: the probe still counts as seen and true is
  // returned, but FIGURES stays unset. With 9e9 from rank 0 and 7e9 from rank 1, bandwidth is 7e9,
  // forth 9e9 and back 7e9.
  if (ranks[0]->latency_s >= 0 && ranks[0]->bandwidth >= 0 &&
      ranks[1]->bandwidth >= 0) {
    figures = Figures{ranks[0]->latency_s,
                      std::min(ranks[0]->bandwidth, ranks[1]->bandwidth),
                      ranks[0]->bandwidth, ranks[1]->bandwidth};
  }
  return true;
}

// The first line that says something: launchers frame their messages in
// lines of dashes, and Open MPI heads a rank's crash with a line that does
// not say which signal (the next does).
std::string first_said(const std::string &text) {
  // Empty when every line is blank, only dashes, spaces, tabs or carriage returns, or the signal
  // header, and judge then looks elsewhere for a reason.
  const auto lines = lines_of(text);
  const auto said =
      std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find_first_not_of(" -\t\r") != std::string::npos &&
               line.find("*** Process received signal ***") ==
                   std::string::npos;
      });
  return said == lines.end() ? "" : one_line(*said);
}

} // namespace

// Failed falls through to the return after the switch, so any value outside the cases also reads
// as failed.
const char *verdict_name(Verdict verdict) {
  switch (verdict) {
  case Verdict::passed:
    return "passed";
  case Verdict::flaky:
    return "flaky";
  case Verdict::exchanged_then_hung:
    return "exchanged-then-hung";
  case Verdict::not_run:
    return "not-run";
  case Verdict::slow:
    return "slow";
  case Verdict::failed:
    break;
  }
  return "failed";
}

const char *engine_name(Engine engine) {
  return engine == Engine::mesh    ? "mesh"
         : engine == Engine::alone ? "alone"
                                   : "pairs";
}

Attempt judge(const Outcome &outcome, double timeout, bool measured) {
  Attempt attempt;
  attempt.seconds = outcome.seconds;
  attempt.status = outcome.status;
  attempt.err = safe_text(outcome.err, true);
  // A job that both timed out and was cut short is judged as a timeout, so its hang still shows.
  if (outcome.cut_short && !outcome.timed_out) {
    attempt.verdict = Verdict::not_run;
    attempt.reason = "cut short: the sweep was interrupted";
    return attempt;
  }
  const auto lines = lines_of(outcome.out);
  std::optional<Figures> figures;
  const bool both =
      measured ? probe_lines(lines, figures)
               : has_line(lines, sent_line) && has_line(lines, received_line);
  // Figures are kept even for a hang; they stay unset when the try was not measured or probe_lines
  // found no complete measure.
  if (outcome.timed_out) {
    attempt.verdict = both ? Verdict::exchanged_then_hung : Verdict::failed;
    // The measure was done before the hang: it still tells how fast.
    attempt.figures = figures;
    attempt.reason =
        both ? "exchanged, then hung: no exit within " : "timed out after ";
    attempt.reason += seconds_text(timeout) + " s";
    return attempt;
  }
  // A pass needs exactly two lines ending in a newline with nothing dropped, so any extra output
  // fails it. The output is not empty here, because the lines were found in it, so back() has a
  // character to read.
  if (outcome.status == 0 && both && lines.size() == 2 &&
      outcome.out.back() == '\n' && outcome.dropped == 0) {
    attempt.verdict = Verdict::passed;
    attempt.figures = figures;
    return attempt;
  }
  // Every branch from here keeps the default failed verdict; the first line of standard error that
  // says something is preferred as the reason.
  attempt.reason = first_said(outcome.err);
  if (!attempt.reason.empty()) {
    return attempt;
  }
  // Matched as a whole line, trailing space included.
  if (has_line(lines, "needs 2 processors ")) {
    attempt.reason = "each process ran alone (\"needs 2 processors\"): "
                     "the launcher is not of the program's MPI";
  } else if (outcome.status < 0) {
    attempt.reason = "its exit status was lost";
  } else if (outcome.status != 0) {
    attempt.reason = "status " + std::to_string(outcome.status);
  } else {
    // Exit 0 without the expected lines: the reason quotes the first line of output that says
    // something.
    attempt.reason = one_line("unexpected output: " + first_said(outcome.out));
  }
  return attempt;
}

// Searches from the end, so the latest alone try that passed or was slow wins, and failed alone
// tries are passed over.
const Attempt *settled_alone(const PairRecord &record) {
  const auto found = std::find_if(
      record.attempts.rbegin(), record.attempts.rend(), [](const Attempt &one) {
        return one.engine == Engine::alone &&
               (one.verdict == Verdict::passed || one.verdict == Verdict::slow);
      });
  return found == record.attempts.rend() ? nullptr : &*found;
}

// With an alone pass and rounds that went slow and failed, the slow round reads as the alone pass
// and the failure sets other, giving flaky. With no alone try and rounds that went slow and hung
// with hung_slow, slow and hung are set but unmeasured is not, giving slow.
Verdict final_verdict(const PairRecord &record) {
  const Attempt *alone = settled_alone(record);
  bool ran = false;
  bool passed = false;
  bool slow = false;
  bool other = false;
  bool hung = false;
  bool unmeasured = false;
  for (const auto &attempt : record.attempts) {
    if (attempt.verdict == Verdict::not_run) {
      continue;
    }
    ran = true;
    // Measured alone, the rounds' passed and slow give way to it.
    const Attempt &said =
        alone != nullptr && (attempt.verdict == Verdict::passed ||
                             attempt.verdict == Verdict::slow)
            ? *alone
            : attempt;
    passed = passed || said.verdict == Verdict::passed;
    slow = slow || said.verdict == Verdict::slow ||
           (alone == nullptr && attempt.hung_slow);
    hung = hung || attempt.verdict == Verdict::exchanged_then_hung;
    other = other || attempt.verdict == Verdict::failed ||
            attempt.verdict == Verdict::exchanged_then_hung;
    // A hang at the end of a try that measured says nothing of its speed
    // once the pair was measured alone.
    unmeasured = unmeasured || attempt.verdict == Verdict::failed ||
                 (attempt.verdict == Verdict::exchanged_then_hung &&
                  !attempt.hung_slow && (alone == nullptr || !attempt.figures));
  }
  // A record whose every attempt was not run, or that has none, is not run.
  if (!ran) {
    return Verdict::not_run;
  }
  // Slow tries beside a pass do not make it flaky: other counts only failed and hung tries.
  if (passed) {
    return other ? Verdict::flaky : Verdict::passed;
  }
  // Slow stands only when every try measured it slow (a try that hung
  // after a slow measure counts): a slow try beside one that failed, or hung
  // without a slow measure, is no slow verdict.
  if (slow) {
    // One failure, or one hang with no slow measure, among slow tries makes unmeasured and so
    // flaky.
    return unmeasured ? Verdict::flaky : Verdict::slow;
  }
  return hung ? Verdict::exchanged_then_hung : Verdict::failed;
}

// Ignores any alone settlement: a round that passed counts even if the pair later measured slow
// alone.
bool ever_passed(const PairRecord &record) {
  return std::any_of(record.attempts.begin(), record.attempts.end(),
                     [](const Attempt &attempt) {
                       return attempt.verdict == Verdict::passed ||
                              attempt.verdict == Verdict::slow;
                     });
}

// Candidate marks a round below its screen; any alone try that passed or was slow clears the
// doubt.
bool in_doubt(const PairRecord &record) {
  return settled_alone(record) == nullptr &&
         std::any_of(record.attempts.begin(), record.attempts.end(),
                     [](const Attempt &one) { return one.candidate; });
}

// Once an alone try settled the pair, only its verdict counts, so a round pass is outweighed by an
// alone slow.
bool ever_fast(const PairRecord &record) {
  if (const Attempt *alone = settled_alone(record)) {
    return alone->verdict == Verdict::passed;
  }
  return std::any_of(record.attempts.begin(), record.attempts.end(),
                     [](const Attempt &attempt) {
                       return attempt.verdict == Verdict::passed;
                     });
}

// Points into the record's attempts, so it holds only while that vector is not changed.
const Figures *last_figures(const PairRecord &record) {
  const auto attempt =
      std::find_if(record.attempts.rbegin(), record.attempts.rend(),
                   [](const Attempt &one) { return one.figures.has_value(); });
  return attempt == record.attempts.rend() ? nullptr : &*attempt->figures;
}

} // namespace sweep
