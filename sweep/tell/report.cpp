/*
 * Builds the one-line texts the sweep's writers share: a pair's name, the try that stands for it,
 * its reason, and the summary, engine, alone, fabric, topology and findings lines. Each reads only
 * the Report or PairRecord it is given and returns a string. Most return an empty string where
 * they have nothing to say, so a writer can skip those; findings_line instead says nothing is
 * suspect.
 */
#include "tell/report.h"

#include "given/numbers.h"
#include "given/units.h"

#include <algorithm>
#include <iterator>

namespace sweep {

std::string pair_name(const Pair &pair) {
  return pair.first + "-" + pair.second;
}

const Attempt *last_run(const PairRecord &record) {
  // Searches from the newest attempt back. If every attempt was not_run, the newest one stands for
  // the pair; an empty record gives null.
  const auto ran =
      std::find_if(record.attempts.rbegin(), record.attempts.rend(),
                   [](const Attempt &attempt) {
                     return attempt.verdict != Verdict::not_run;
                   });
  if (ran != record.attempts.rend()) {
    return &*ran;
  }
  return record.attempts.empty() ? nullptr : &record.attempts.back();
}

std::string pair_reason(const PairRecord &record) {
  const Verdict verdict = final_verdict(record);
  // With no attempts the sweep stopped before the pair's first try; otherwise the last attempt's
  // reason tells why it was cut.
  if (verdict == Verdict::not_run) {
    return record.attempts.empty() ? "never run: the sweep was interrupted"
                                   : record.attempts.back().reason;
  }
  const Attempt *failure = nullptr;
  const Attempt *slow = nullptr;
  std::size_t passed_on = 0;
  std::size_t slow_on = 0;
  // One pass keeps the 1-based number of the first passing try and the last failure, failed or
  // exchanged then hung. It also keeps the last slow attempt and the first slow try's number.
  // Tries slow, failed, passed give passed_on 3 and slow_on 1.
  for (std::size_t i = 0; i < record.attempts.size(); ++i) {
    const Verdict tried = record.attempts[i].verdict;
    if (tried == Verdict::passed && passed_on == 0) {
      passed_on = i + 1;
    } else if (tried == Verdict::failed ||
               tried == Verdict::exchanged_then_hung) {
      failure = &record.attempts[i];
    } else if (tried == Verdict::slow) {
      slow = &record.attempts[i];
      slow_on = slow_on == 0 ? i + 1 : slow_on;
    }
  }
  if (verdict == Verdict::slow && slow != nullptr) {
    return slow->reason;
  }
  // With no failure, a pair that passed after a slow try tells on which try it was fast, e.g.
  // "fast on try 2 of 2; " then the slow reason; anything else has an empty reason.
  if (failure == nullptr) {
    return slow != nullptr && passed_on > 0
               ? "fast on try " + std::to_string(passed_on) + " of " +
                     std::to_string(record.attempts.size()) + "; " +
                     slow->reason
               : "";
  }
  // A flaky pair names its first passing try, or, having none, its first slow one, then the last
  // failure's reason. Tries failed, passed give "passed on try 2 of 2; " and that reason.
  if (verdict == Verdict::flaky) {
    const bool passed = passed_on > 0;
    return std::string(passed ? "passed" : "slow") + " on try " +
           std::to_string(passed ? passed_on : slow_on) + " of " +
           std::to_string(record.attempts.size()) + "; " + failure->reason;
  }
  return failure->reason;
}

std::string summary_line(const Report &report) {
  const Counts counts = count(report.records);
  // The slow count is added only when the sweep measured figures.
  return std::to_string(report.records.size()) +
         " pairs: " + std::to_string(counts.passed) + " passed, " +
         std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.flaky) + " flaky, " +
         std::to_string(counts.hung) + " exchanged-then-hung, " +
         std::to_string(counts.not_run) + " not-run" +
         (report.measured ? ", " + std::to_string(counts.slow) + " slow" : "");
}

namespace {

// How the first mesh was split, where it was: "; 11 meshes, 3 held at
// their start, holding them: n7".
std::string split_text(const MeshSummary &mesh) {
  // One launch or none means the mesh was not split, so nothing is added.
  if (mesh.launches.size() < 2) {
    return "";
  }
  const auto held = std::count_if(
      mesh.launches.begin(), mesh.launches.end(),
      [](const MeshLaunch &launch) { return launch.start == MeshStart::held; });
  std::string text = "; " + std::to_string(mesh.launches.size()) + " meshes, " +
                     std::to_string(held) + " held at their start";
  if (!mesh.holders.empty()) {
    text += ", holding them:";
    for (const auto &node : mesh.holders) {
      text += " " + node;
    }
  }
  if (mesh.out_of_time) {
    text += "; splitting stopped at its time";
  }
  return text;
}

} // namespace

std::string engine_line(const Report &report) {
  // A job a pair gets no line; the other engines tell how pairs were put into jobs.
  if (report.engine == EngineChoice::pairs) {
    return "";
  }
  std::string line = "engine: " + std::string(word_of(report.engine)) +
                     (report.engine == EngineChoice::automatic
                          ? ", every pair in one job, then a job a pair for "
                            "what it did not pass"
                          : ", every pair in one job alone");
  // Mesh figures appear only with a mesh summary. A problem with it marks them not trusted, then
  // how the mesh was split follows.
  if (report.mesh) {
    line += ": " + std::to_string(report.mesh->reported) +
            " lines of pairs in " + seconds_text(report.mesh->seconds, 1) +
            " s, " + std::to_string(report.mesh->unreadable) + " unreadable";
    if (!report.mesh->problem.empty()) {
      line += "; not trusted: " + report.mesh->problem;
    }
    line += split_text(*report.mesh);
  }
  return line;
}

std::string alone_line(const Report &report) {
  if (!report.alone) {
    return "";
  }
  const AloneSummary &alone = *report.alone;
  return "alone: " + std::to_string(alone.candidates) +
         " candidates of the rounds, " + std::to_string(alone.measured) +
         " measured, " + std::to_string(alone.slow) + " slow, " +
         std::to_string(alone.left) + " left; " + std::to_string(alone.jobs) +
         " jobs in " + seconds_text(alone.seconds, 1) + " s";
}

std::string fabric_line(const Report &report) {
  std::string line;
  // Each entry is a pair class with its medians. With a switch tree, class 0 is inside switches
  // and any other is across them; without one the class goes unnamed. Entries after the first are
  // joined by ";".
  for (const auto &[pair_class, medians] : report.fabric) {
    const bool tree = !report.topology.empty();
    line += line.empty() ? "fabric" : ";";
    line +=
        tree ? (pair_class == 0 ? " inside switches" : " across switches") : "";
    line += ": " + std::to_string(medians.pairs) + " pairs, median latency " +
            latency_text(medians.latency_s) + ", bandwidth " +
            bandwidth_text(medians.bandwidth);
  }
  return line;
}

std::string topology_note(const Report &report) {
  if (report.topology_problem.empty()) {
    return "";
  }
  return "the switch tree " +
         std::string(report.topology_source == TreeSource::slurm ? "from Slurm "
                                                                 : "") +
         "could not be read (" + report.topology_problem +
         "): swept in host order, with no switch or uplink named";
}

std::string findings_line(const Report &report) {
  const Findings &found = report.findings;
  // A global fault replaces every other finding.
  if (found.global_fault) {
    return "global fault: " + *found.global_fault;
  }
  std::string line;
  // Appends "what: a b" for non-empty lists only, after "; " when something came before, so empty
  // categories leave no trace.
  const auto list = [&](const char *what,
                        const std::vector<std::string> &items) {
    if (!items.empty()) {
      line += std::string(line.empty() ? "" : "; ") + what + ":";
      for (const auto &item : items) {
        line += " " + item;
      }
    }
  };
  // Links are pairs, named "a-b" before they are listed.
  std::vector<std::string> links;
  std::transform(found.suspect_links.begin(), found.suspect_links.end(),
                 std::back_inserter(links), pair_name);
  list("suspect switches", found.suspect_switches);
  list("suspect uplinks", found.suspect_uplinks);
  list("suspect nodes", found.suspect_nodes);
  list("suspect links", links);
  list("undetermined", found.undetermined);
  std::vector<std::string> slow_links;
  std::transform(found.slow_links.begin(), found.slow_links.end(),
                 std::back_inserter(slow_links), pair_name);
  list("slow uplinks", found.slow_uplinks);
  list("slow nodes", found.slow_nodes);
  list("slow links", slow_links);
  if (found.slow_everywhere) {
    line += std::string(line.empty() ? "" : "; ") +
            "slow everywhere: " + *found.slow_everywhere;
  }
  return line.empty() ? "nothing is suspect" : line;
}

} // namespace sweep
