// exchange-sweep: runs exchange between pairs of nodes, in rounds of
// disjoint pairs, each pair bounded in time; tries again what did not
// pass and confirms each failing node with a known-good partner; reports
// every pair, and names the nodes, links, uplinks and switches that the
// evidence points at.
//
// The story of one sweep, room by room: what it is given is checked
// (given/), the rounds are run (act/) as the sweep decides them (decide/),
// the findings are decided (decide/) and acted on (act/drain), and every
// report is written (tell/) before anything left running is ended.
#include "show_history.h"

#include "act/drain.h"
#include "act/launch.h"
#include "act/limits.h"
#include "act/mesh.h"
#include "act/round.h"
#include "act/slurm_runner.h"
#include "act/spawn.h"
#include "act/stop.h"
#include "act/usage.h"
#include "decide/plan.h"
#include "decide/report.h"
#include "given/diagnostics.h"
#include "given/history.h"
#include "given/nodes.h"
#include "given/numbers.h"
#include "given/programs.h"
#include "given/text.h"
#include "given/tree_source.h"
#include "tell/deliver.h"
#include "tell/history.h"
#include "tell/progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string_view>

namespace {

using namespace sweep;

// The meshes first, where they run: every pair of the plan in one job,
// split where it is held. COUNT numbers their steps.
void meshes_first(Plan &plan, EngineChoice engine, const Launch &launch,
                  const MeshPlan &mesh, std::size_t &count,
                  ProgressLine &progress) {
  if (engine == EngineChoice::pairs) {
    return;
  }
  plan.mesh_only = engine == EngineChoice::mesh;
  plan.mesh = mesh;
  plan.run_meshes = [&launch, mesh, &count,
                     &progress](const std::vector<MeshTask> &tasks) {
    auto runs = run_meshes(launch, mesh, tasks, count,
                           [&](const Headway &way) { progress.update(way); });
    count += tasks.size();
    return runs;
  };
}

// Warns in one line when the allocation would end before the sweep's
// worst case; Slurm would then cut it short with SIGTERM.
void warn_if_short(const OwnJob &job, double worst) {
  if (const auto left = time_left(run_slurm, job)) {
    const std::string warning = time_left_warning(*left, worst);
    if (!warning.empty()) {
      warn(warning);
    }
  }
}

// Where the JSON report goes, as a drain's reason points at it.
std::string json_path(const ReportFiles &files) {
  return files.json.wanted()
             ? std::filesystem::absolute(files.json.path()).string()
             : "";
}

std::string host_name() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? one_line(name, 253) : "";
}

// The sweep's rounds, in meshes and in jobs, with their progress told.
Swept run_rounds(const Plan &plan, Rounds &rounds, ProgressLine &progress) {
  Swept swept = run_sweep(
      plan,
      [&](const Round &round) {
        return rounds.run(round,
                          [&](const Headway &way) { progress.update(way); });
      },
      stopping,
      [&](int number, const char *kind, const Round &round,
          const std::vector<Attempt> &tries) {
        progress.round(round_line(number, kind, round, tries));
      });
  progress.clear();
  return swept;
}

// The history (--history), opened before anything is launched. One that
// cannot be is told now, and lost at the end: the sweep goes on.
struct Kept {
  std::unique_ptr<History> history;
  std::string lost;
};

Kept open_history(const Options &options) {
  Kept kept;
  if (options.history.empty()) {
    return kept;
  }
  try {
    kept.history = std::make_unique<History>(options.history);
  } catch (const DatabaseError &error) {
    kept.lost = "cannot keep the sweep in " + options.history + ": " +
                one_line(error.what(), 300);
    warn(kept.lost + "; the sweep goes on without it");
  }
  return kept;
}

// Each part held to its own past sweeps.
void hold_to_past(Report &report, Kept &kept, const Options &options) {
  if (!kept.history) {
    return;
  }
  say("holding each part to its past in " + options.history);
  try {
    PastJudge judge(report.records, report.topology, options.slower_than_it_was,
                    utc_text(report.occasion.started));
    kept.history->each_past(options.history_depth,
                            [&](const PartKey &key, const PartPast &past) {
                              judge.hold(key, past);
                              if (key.kind == PartKind::node) {
                                report.node_past[key.name] = past.bandwidths;
                              }
                            });
    for (const auto &node : report.node_order) {
      if (const auto now = judge.now({PartKind::node, node, ""})) {
        report.node_past[node].push_back(*now);
      }
    }
    report.degraded = judge.found();
    say("held to its past: " + std::to_string(report.degraded->size()) +
        " degraded");
  } catch (const DatabaseError &error) {
    kept.lost = "cannot read " + report.options.history + ": " +
                one_line(error.what(), 300);
    kept.history.reset();
  }
}

// The sweep into the history, the last report: its status counts the
// others lost.
void keep(const Report &report, Kept &kept, int status) {
  if (!kept.history) {
    return;
  }
  say("keeping the sweep in " + report.options.history);
  try {
    keep_sweep(*kept.history, report, status);
    say("kept");
  } catch (const DatabaseError &error) {
    kept.lost = "cannot keep the sweep in " + report.options.history + ": " +
                one_line(error.what(), 300);
  }
}

// The reports first, then the ending of what a stop left running (Slurm
// allows a job only KillWait after its SIGTERM); the status last.
int deliver_and_end(const Report &report, ReportFiles &files, Kept &kept,
                    const std::vector<Rounds *> &all_rounds) {
  const bool failed = !sweep_failure().empty();
  auto lost = deliver(report, files, STDOUT_FILENO, failed);
  keep(report, kept, exit_status(report, failed, lost.size()));
  if (!kept.lost.empty()) {
    lost.push_back(kept.lost);
  }
  for (const auto &why : lost) {
    complain("report lost: " + one_line(why, 400));
  }
  for (Rounds *rounds : all_rounds) {
    const std::size_t known = rounds->stuck_steps().size();
    rounds->end_all();
    for (std::size_t i = known; i < rounds->stuck_steps().size(); ++i) {
      warn("a step would not go: " + rounds->stuck_steps()[i]);
    }
  }
  if (!sweep_failure().empty()) {
    complain(sweep_failure());
  }
  return exit_status(report, failed, lost.size());
}

int sweep_with(const Options &options) {
  const auto began = Clock::now();
  const auto started = std::chrono::system_clock::now();
  const Programs programs =
      take_programs(options, {beside_me(EXCHANGE_SWEEP_PROBE),
                              beside_me(EXCHANGE_SWEEP_MESH)});
  const Nodes nodes = take_nodes(options, run_slurm);
  const Launch launch = launch_of(options, nodes, programs.pair);
  const TreeFound tree = take_tree(options, nodes.allocation, run_slurm);
  check_drain(options, nodes, run_slurm);
  ReportFiles files = open_reports(options);
  Kept kept = open_history(options);
  const std::string no_room = room_for(options.parallel, open_descriptors());
  if (!no_room.empty()) {
    refuse(no_room);
  }
  Plan plan = plan_of(options, nodes.names, tree.topology);
  const EngineChoice engine = engine_of(options, !programs.mesh.empty());
  ProgressLine progress(STDERR_FILENO, isatty(STDERR_FILENO) == 1,
                        options.quiet);
  std::size_t meshes = 0;
  meshes_first(plan, engine, launch, mesh_plan_of(options, programs.mesh),
               meshes, progress);
  const double worst =
      worst_case(options, plan.nodes.size(), nodes.allocation, engine);
  warn_if_short(nodes.job, worst);

  const std::size_t descriptors = open_descriptors();
  const Environment environment(added_environment(launch),
                                removed_environment(launch));
  Rounds rounds(launch, environment);
  // Pairs alone: one job at a time, measuring longer.
  const Launch alone = alone_launch(launch, plan.alone.value_or(AlonePlan{}));
  Rounds alone_rounds(alone, environment, "alone");
  if (plan.alone) {
    plan.run_alone = [&](const Round &round) {
      return alone_rounds.run(
          round, [&](const Headway &way) { progress.update(way); });
    };
  }
  Swept swept = run_rounds(plan, rounds, progress);
  Report report =
      assemble({options, plan.nodes, nodes.duplicates, tree, engine, worst},
               std::move(swept), sweep_failure().empty(), stop_signal());
  report.drain = drain_found(options, report, json_path(files), run_slurm);
  report.stuck_steps = rounds.stuck_steps();
  report.stuck_steps.insert(report.stuck_steps.end(),
                            alone_rounds.stuck_steps().begin(),
                            alone_rounds.stuck_steps().end());
  report.usage = usage_since(began, descriptors);
  report.occasion = {started, std::chrono::system_clock::now(), nodes.job.id,
                     host_name()};
  hold_to_past(report, kept, options);
  return deliver_and_end(report, files, kept, {&rounds, &alone_rounds});
}

} // namespace

int main(int argc, char **argv) {
  install_stop_handlers();
  try {
    // "exchange-sweep history DB": the sweeps kept, shown; no sweep.
    if (argc > 1 && std::string_view(argv[1]) == "history") {
      const ParsedQuery asked = parse_history_query(argc - 1, argv + 1);
      if (!asked.query) {
        (asked.status == ExitStatus::clear ? print_out
                                           : print_err)(asked.message);
        return static_cast<int>(asked.status);
      }
      return show_history(*asked.query);
    }
    const Parsed parsed =
        parse_options(argc, argv, beside_me(EXCHANGE_SWEEP_PROGRAM));
    if (!parsed.options) {
      (parsed.status == ExitStatus::clear ? print_out
                                          : print_err)(parsed.message);
      return static_cast<int>(parsed.status);
    }
    const Options &options = *parsed.options;
    set_verbose(options.verbose);
    if (options.worst_case > 0) {
      const bool steps = options.hosts.empty() && options.hostfile.empty();
      print_out(std::to_string(static_cast<long>(
          std::ceil(worst_case(options, options.worst_case, steps,
                               engine_of(options, true)) /
                    60))));
      return static_cast<int>(ExitStatus::clear);
    }
    return sweep_with(options);
  } catch (const Refusal &refusal) {
    complain(refusal.what());
  } catch (const std::exception &error) {
    complain(one_line(error.what()));
  }
  return static_cast<int>(ExitStatus::usage);
}
