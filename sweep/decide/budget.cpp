#include "decide/budget.h"

#include "decide/schedule.h"
#include "decide/sweeper.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sweep {

namespace {

std::size_t waves(std::size_t pairs, std::size_t parallel) {
  if (parallel == 0 || pairs == 0) {
    return pairs == 0 ? 0 : 1;
  }
  return (pairs + parallel - 1) / parallel;
}

} // namespace

std::vector<std::size_t> round_sizes(Pattern pattern, std::size_t nodes) {
  if (nodes < 2) {
    return {};
  }
  const std::size_t half = nodes / 2;
  if (pattern == Pattern::all) {
    // The circle: N-1 rounds of N/2 pairs, or N rounds of (N-1)/2.
    return std::vector<std::size_t>(nodes % 2 == 0 ? nodes - 1 : nodes, half);
  }
  if (nodes == 2) {
    return {1};
  }
  if (nodes % 2 == 0) {
    return {half, half};
  }
  return {half, half, 1};
}

double launch_allowance(const MeshPlan &plan, std::size_t nodes) {
  // Ten seconds by default, and one more for every hundred ranks.
  return plan.launch_base + static_cast<double>(nodes) / 100;
}

double mesh_start_bound(const MeshPlan &plan, std::size_t nodes) {
  return launch_allowance(plan, nodes) + plan.start_allowance;
}

double mesh_bound(const MeshPlan &plan, const Shape &shape) {
  const auto rounds = static_cast<double>(round_count(shape));
  return launch_allowance(plan, shape.nodes) + 2 * plan.start_allowance +
         rounds * (plan.pair_bound + mark_margin);
}

double mesh_bound(const MeshPlan &plan, std::size_t nodes) {
  return mesh_bound(
      plan, Shape{plan.all ? Shape::Kind::all : Shape::Kind::ring, nodes, 0});
}

// Split, the meshes of a sweep are its first, held at its start; a wave
// of parts at each halving, the largest of which runs its whole schedule
// (about as long as the first, over all the halvings); the probes; and the
// crosses, whose schedules together are about as long as the first's
// again. Three times the first's bound holds the schedules, and each of
// the waves of a splitting (three a halving, and a few more: mesh_split.h)
// may be held to its start bound and ended after it.
double mesh_budget(const MeshPlan &plan, std::size_t nodes) {
  const double first = mesh_bound(plan, nodes) + job_ending;
  if (!plan.split) {
    return first;
  }
  std::size_t halvings = 0;
  while ((std::size_t{1} << halvings) < nodes) {
    ++halvings;
  }
  const auto waves = static_cast<double>(3 * halvings + 4);
  return 3 * first + waves * (mesh_start_bound(plan, nodes) + job_ending);
}

double mesh_pair_bound(double timeout, bool measure, double measure_time) {
  return std::min(timeout, 2 + (measure ? 10 * measure_time : 0));
}

double alone_measure_time(double measure_time) {
  return std::max(0.5, 2.5 * measure_time);
}

double alone_job_bound(double timeout, double measure_time) {
  return std::min(timeout, 5 + 10 * alone_measure_time(measure_time));
}

double alone_budget(std::size_t most, double job_bound) {
  return 4 * static_cast<double>(most) * job_bound;
}

AlonePlan alone_plan(const Options &options) {
  AlonePlan plan;
  plan.most = options.alone;
  plan.measure_time = alone_measure_time(options.measure_time);
  plan.job_bound = alone_job_bound(options.timeout, options.measure_time);
  plan.budget = alone_budget(options.alone, plan.job_bound);
  return plan;
}

double worst_case_seconds(const std::vector<std::size_t> &rounds,
                          const Budget &budget) {
  const double slot = budget.timeout + last_resort + streams_after_end;
  const double tail = budget.steps ? gather_steps + cancel_bound +
                                         helper_bound + streams_after_end
                                   : 0;
  const auto round = [&](std::size_t pairs) {
    return static_cast<double>(waves(pairs, budget.parallel)) * slot + tail;
  };
  const double pattern = std::accumulate(
      rounds.begin(), rounds.end(), 0.0, [&](double sum, std::size_t pairs) {
        return pairs == 0 ? sum : sum + round(pairs);
      });
  const double confirming =
      budget.nodes < 3 ? 0 : most_confirmation_rounds * round(budget.nodes / 2);
  // A query is killed at its bound, and its streams read a little longer.
  const double query = query_bound + streams_after_end;
  const double before = budget.steps ? 3 * query : 0;
  const double drain =
      budget.drain_most == 0
          ? 0
          : 3 * query + static_cast<double>(budget.drain_most) * query;
  // The meshes first, their endings counted (mesh_budget).
  const double mesh = budget.mesh_seconds;
  const int tries = 1 + std::max(budget.retries, budget.measured ? 1 : 0);
  const double alone =
      budget.alone_seconds > 0 ? budget.alone_seconds + slot + tail : 0;
  return mesh + tries * (pattern + confirming) + before + drain + alone;
}

} // namespace sweep
