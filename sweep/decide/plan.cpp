/*
 * Turns the options into a sweep's settings. That means whether it measures and with which slow
 * limits, the pattern over the nodes in topology order, and the mesh's settings. It also sets the
 * time budget, the worst-case seconds taken from that budget, and the warning built when the time
 * left is shorter.
 */
#include "decide/plan.h"

#include "decide/drain_plan.h"

#include <cmath>

namespace sweep {

bool measures(const Options &options) {
  // A given program is never measured.
  return options.measure && !options.program_given;
}

bool measures_alone(const Options &options) {
  // Measuring alone needs alone rounds and an engine other than the mesh.
  return measures(options) && options.alone > 0 &&
         options.engine != EngineChoice::mesh;
}

SlowLimits slow_limits_of(const Options &options) {
  const bool alone = measures_alone(options);
  SlowLimits limits;
  if (alone) {
    // The rounds' screen halfway between the bars and even.
    limits.bandwidth_share =
        options.slow_bandwidth.value_or(limits.bandwidth_share);
    limits.latency_factor =
        options.slow_latency.value_or(limits.latency_factor);
    // The screens sit halfway between even and the bar: a share of 0.5 screens at 0.75, and a
    // factor of 3 at 2.
    limits.screen_share = (1 + limits.bandwidth_share) / 2;
    limits.screen_latency = (1 + limits.latency_factor) / 2;
  } else {
    // Without alone rounds, the crowd limits take the slow options instead.
    limits.alone = false;
    limits.crowd_share = options.slow_bandwidth.value_or(limits.crowd_share);
    limits.crowd_latency = options.slow_latency.value_or(limits.crowd_latency);
  }
  limits.min_bandwidth = options.min_bandwidth;
  limits.max_latency = options.max_latency;
  return limits;
}

Plan plan_of(const Options &options, const std::vector<std::string> &nodes,
             const Topology &topology) {
  Plan plan;
  plan.nodes = topology.empty() ? nodes : topology.in_order(nodes);
  if (!topology.empty()) {
    // The topology is captured by copy, so the plan's functions do not depend on the caller's
    // object. Pairs on the same switch rank 0, and all others rank 1.
    plan.rank = [topology](const std::string &node,
                           const std::string &partner) {
      return topology.same_switch(node, partner) ? 0 : 1;
    };
    plan.pair_class = [topology](const Pair &pair) {
      return topology.same_switch(pair.first, pair.second) ? 0 : 1;
    };
  }
  plan.kind = options.pattern;
  plan.pattern = options.pattern == Pattern::all ? all_pairs(plan.nodes)
                                                 : ring(plan.nodes);
  plan.retries = options.retries;
  plan.timeout = options.timeout;
  // Slow limits are set only when measuring.
  if (measures(options)) {
    plan.slow = slow_limits_of(options);
  }
  if (measures_alone(options)) {
    plan.alone = alone_plan(options);
  }
  return plan;
}

EngineChoice engine_of(const Options &options, bool mesh_found) {
  // A given program, or no mesh program found, forces the pairs engine.
  if (options.program_given || !mesh_found) {
    return EngineChoice::pairs;
  }
  return options.engine;
}

MeshPlan mesh_plan_of(const Options &options, const std::string &program) {
  MeshPlan mesh;
  mesh.program = program;
  mesh.all = options.pattern == Pattern::all;
  mesh.measure = measures(options);
  mesh.measure_time = options.measure_time;
  mesh.pair_bound =
      mesh_pair_bound(options.timeout, mesh.measure, options.measure_time);
  mesh.split = options.mesh_split;
  // The start allowance is split evenly between the launch base and the start allowance.
  mesh.launch_base = options.mesh_start / 2;
  mesh.start_allowance = options.mesh_start / 2;
  return mesh;
}

Budget budget_of(const Options &options, std::size_t nodes, bool steps,
                 EngineChoice engine) {
  // With draining off, no node is counted as drained.
  const std::size_t drain_most =
      options.drain == DrainMode::off ? 0 : most_drained(options, nodes);
  Budget budget{nodes, options.parallel, options.retries, options.timeout,
                steps, drain_most};
  budget.measured = measures(options);
  if (measures_alone(options) && engine != EngineChoice::mesh) {
    budget.alone_seconds = alone_plan(options).budget;
  }
  if (engine != EngineChoice::pairs) {
    // The mesh budget is built with no program name.
    budget.mesh_seconds = mesh_budget(mesh_plan_of(options, ""), nodes);
  }
  return budget;
}

double worst_case(const Options &options, std::size_t nodes, bool steps,
                  EngineChoice engine) {
  return worst_case_seconds(round_sizes(options.pattern, nodes),
                            budget_of(options, nodes, steps, engine));
}

std::string time_left_warning(double left, double worst) {
  if (left >= worst) {
    return "";
  }
  // The worst case is rounded up to whole minutes and the time left rounded down: 3601 s and 3599
  // s read 61 and 59 min.
  return "this sweep can take up to " +
         std::to_string(static_cast<long>(std::ceil(worst / 60))) +
         " min, and its job has " +
         std::to_string(static_cast<long>(left / 60)) +
         " min left: it may be cut short (see TIME LIMITS in "
         "exchange-sweep(1))";
}

} // namespace sweep
