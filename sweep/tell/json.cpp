// The JSON report: every pair with each of its tries, and what was found.
// Its keys are documented, and checked, by docs/report.schema.json; the
// format's number changes with any change a reader must know of.
#include "tell/report.h"

#include "given/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace sweep {

namespace {

// Empty text becomes JSON null, so a reader sees a missing value rather than an empty string.
nlohmann::ordered_json or_null(const std::string &text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// A std::optional without a value likewise becomes null.
template <typename Value>
nlohmann::ordered_json or_null(const std::optional<Value> &value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// The four figure keys. An attempt merges them into its own top level, while alone turns nest them
// under their own keys.
nlohmann::ordered_json figures_json(const Figures &figures) {
  return {{"latency_s", figures.latency_s},
          {"bandwidth_bytes_per_s", figures.bandwidth},
          {"forth_bytes_per_s", figures.forth},
          {"back_bytes_per_s", figures.back}};
}

// Each turn of a pair measured alone: its figures, and its reference's.
nlohmann::ordered_json turns_json(const std::vector<AloneTurn> &turns) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::transform(
      turns.begin(), turns.end(), std::back_inserter(list),
      [](const AloneTurn &turn) {
        // figures are the candidate's; reference names the reference pair's two nodes;
        // reference_figures are that pair's measured figures in this turn.
        return nlohmann::ordered_json{
            {"figures", figures_json(turn.candidate)},
            {"reference", {turn.reference.first, turn.reference.second}},
            {"reference_figures", figures_json(turn.measured)}};
      });
  return list;
}

nlohmann::ordered_json pair_json(const PairRecord &record) {
  nlohmann::ordered_json attempts = nlohmann::ordered_json::array();
  std::transform(record.attempts.begin(), record.attempts.end(),
                 std::back_inserter(attempts), [](const Attempt &attempt) {
                   // One object per attempt, in the order the attempts were recorded.
                   nlohmann::ordered_json one{
                       {"verdict", verdict_name(attempt.verdict)},
                       {"engine", engine_name(attempt.engine)},
                       {"round", attempt.round},
                       {"seconds", attempt.seconds},
                       {"status", attempt.status},
                       {"reason", attempt.reason}};
                   if (attempt.figures) {
                     // update merges the four figure keys into the attempt. An attempt without
                     // figures has no such keys at all, rather than null ones.
                     one.update(figures_json(*attempt.figures));
                   }
                   // A negative share means none was computed, so share and candidate appear
                   // together or not at all.
                   if (attempt.share >= 0) {
                     one["share"] = attempt.share;
                     one["candidate"] = attempt.candidate;
                   }
                   // Only attempts by the alone engine carry turns, and the array may be empty.
                   if (attempt.engine == Engine::alone) {
                     one["turns"] = turns_json(attempt.alone);
                   }
                   return one;
                 });
  // The pair's round, seconds and status come from last_run. Where there is no last run, they
  // default to 0, 0.0 and -1.
  const Attempt *last = last_run(record);
  const Verdict verdict = final_verdict(record);
  // passed follows the final verdict alone, so a flaky pair, for example, gives false here while
  // still listing its attempts.
  return {{"nodes", {record.pair.first, record.pair.second}},
          {"round", last != nullptr ? last->round : 0},
          {"passed", verdict == Verdict::passed},
          {"verdict", verdict_name(verdict)},
          {"seconds", last != nullptr ? last->seconds : 0.0},
          {"status", last != nullptr ? last->status : -1},
          {"reason", pair_reason(record)},
          {"confirmation", record.confirmation},
          {"attempts", attempts}};
}

// Each link is written as a two-element array of node names.
nlohmann::ordered_json links_json(const std::vector<Pair> &links) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::transform(links.begin(), links.end(), std::back_inserter(list),
                 [](const Pair &link) {
                   return nlohmann::ordered_json{link.first, link.second};
                 });
  return list;
}

// The medians of each class the pattern measured: inside and across
// switches with a tree, all without.
nlohmann::ordered_json fabric_json(const Report &report) {
  // Null when nothing was measured. An empty object instead means the sweep measured but no class
  // has medians.
  if (!report.measured) {
    return nullptr;
  }
  nlohmann::ordered_json fabric = nlohmann::ordered_json::object();
  for (const auto &[pair_class, medians] : report.fabric) {
    // The key's name depends on whether a topology was used. Each entry holds the class's pair
    // count and median latency and bandwidth.
    fabric[class_name(pair_class, !report.topology.empty())] = {
        {"pairs", medians.pairs},
        {"latency_s", medians.latency_s},
        {"bandwidth_bytes_per_s", medians.bandwidth}};
  }
  return fabric;
}

nlohmann::ordered_json drained_json(const std::vector<Drained> &nodes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::transform(nodes.begin(), nodes.end(), std::back_inserter(list),
                 [](const Drained &node) {
                   return nlohmann::ordered_json{{"node", node.node},
                                                 {"reason", node.reason}};
                 });
  return list;
}

nlohmann::ordered_json drain_json(const DrainReport &drain) {
  // Off gives null. On writes "drain", and any other mode writes "dry-run".
  if (drain.mode == DrainMode::off) {
    return nullptr;
  }
  return {{"mode", drain.mode == DrainMode::on ? "drain" : "dry-run"},
          {"max", drain.max},
          {"drained", drained_json(drain.drained)},
          {"left_alone", drained_json(drain.left_alone)},
          {"none_because", drain.none_because.empty()
                               ? nlohmann::ordered_json()
                               : nlohmann::ordered_json(drain.none_because)}};
}

// Each mesh launched: its nodes, its shape, why it ran, how its start came
// out, and what it reported; past a bound, the count of the rest.
nlohmann::ordered_json launches_json(const std::vector<MeshLaunch> &launches) {
  // At most 10000 launches are listed. The rest appear only in mesh_json's launched count, which
  // counts every launch.
  constexpr std::size_t most = 10000;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < launches.size() && i < most; ++i) {
    const MeshLaunch &launch = launches[i];
    list.push_back({{"nodes", launch.nodes},
                    {"shape", shape_name(launch.kind)},
                    {"why", launch.why},
                    {"start", start_name(launch.start)},
                    {"pairs", launch.pairs},
                    {"pairs_reported", launch.reported},
                    {"seconds", launch.seconds},
                    {"status", launch.status}});
  }
  return list;
}

// What measuring alone came to, and cost.
nlohmann::ordered_json alone_json(const std::optional<AloneSummary> &alone) {
  if (!alone) {
    return nullptr;
  }
  return {{"candidates", alone->candidates},
          {"measured", alone->measured},
          {"slow", alone->slow},
          {"left", alone->left},
          {"jobs", alone->jobs},
          {"seconds", alone->seconds}};
}

nlohmann::ordered_json mesh_json(const MeshSummary &mesh) {
  // held counts every launch whose start was held, over the whole list, not just the entries
  // listed.
  const auto held = std::count_if(
      mesh.launches.begin(), mesh.launches.end(),
      [](const MeshLaunch &launch) { return launch.start == MeshStart::held; });
  return {{"pairs_reported", mesh.reported},
          {"lines_unreadable", mesh.unreadable},
          {"seconds", mesh.seconds},
          {"status", mesh.status},
          {"problem", or_null(mesh.problem)},
          {"launched", mesh.launches.size()},
          {"held", held},
          {"holders", mesh.holders},
          {"left_to_jobs", mesh.left},
          {"out_of_time", mesh.out_of_time},
          {"meshes", launches_json(mesh.launches)}};
}

// What the sweep was, how and where it ran: the keys before the pairs.
nlohmann::ordered_json header_json(const Report &report) {
  const Occasion &occasion = report.occasion;
  // A null source word is written as JSON null.
  const char *source = word_of(report.topology_source);
  const nlohmann::ordered_json mesh =
      report.mesh ? mesh_json(*report.mesh) : nlohmann::ordered_json();
  // ordered_json keeps keys in insertion order, so these header keys come first in the file, ahead
  // of the pairs.
  return {{"format", report_format},
          {"started", utc_text(occasion.started)},
          {"ended", utc_text(occasion.ended)},
          {"job_id", or_null(occasion.job_id)},
          {"host", occasion.host},
          {"options", options_json(report.options)},
          {"pattern", word_of(report.options.pattern)},
          {"engine", word_of(report.engine)},
          {"mesh", mesh},
          {"alone", alone_json(report.alone)},
          {"timeout", report.options.timeout},
          {"retries", report.options.retries},
          {"complete", report.complete},
          {"topology",
           {{"source", source != nullptr ? nlohmann::ordered_json(source)
                                         : nlohmann::ordered_json()},
            {"used", !report.topology.empty()},
            {"problem", or_null(report.topology_problem)}}},
          {"duplicate_hosts", report.duplicates}};
}

// What the evidence points at, failed and slow, and the fabric measured.
nlohmann::ordered_json findings_json(const Report &report) {
  const Findings &found = report.findings;
  // measured and fabric sit among the findings, between undetermined and the slow lists.
  return {{"suspect_nodes", found.suspect_nodes},
          {"suspect_uplinks", found.suspect_uplinks},
          {"suspect_switches", found.suspect_switches},
          {"suspect_links", links_json(found.suspect_links)},
          {"undetermined", found.undetermined},
          {"measured", report.measured},
          {"fabric", fabric_json(report)},
          {"slow_nodes", found.slow_nodes},
          {"slow_links", links_json(found.slow_links)},
          {"slow_uplinks", found.slow_uplinks},
          {"slow_everywhere", or_null(found.slow_everywhere)},
          {"global_fault", or_null(found.global_fault)}};
}

} // namespace

nlohmann::ordered_json options_json(const Options &options) {
  // Any tree choice other than slurm or none is reported as "file".
  const char *tree = options.tree == TreeChoice::slurm  ? "slurm"
                     : options.tree == TreeChoice::none ? "none"
                                                        : "file";
  return {{"pattern", word_of(options.pattern)},
          {"engine", word_of(options.engine)},
          {"timeout", options.timeout},
          {"retries", options.retries},
          {"parallel", options.parallel},
          {"measure", options.measure && !options.program_given},
          {"measure_time", options.measure_time},
          {"slow_bandwidth", or_null(options.slow_bandwidth)},
          {"slow_latency", or_null(options.slow_latency)},
          {"alone", options.alone},
          {"min_bandwidth", or_null(options.min_bandwidth)},
          {"max_latency", or_null(options.max_latency)},
          {"topology", tree},
          {"topology_file", or_null(options.topology)},
          {"drain", word_of(options.drain)},
          {"drain_max", options.drain_max},
          {"drain_slow", options.drain_slow},
          {"mesh_split", options.mesh_split},
          {"mesh_start", options.mesh_start},
          {"history", or_null(options.history)},
          {"history_depth", options.history_depth},
          {"slower_than_it_was", options.slower_than_it_was}};
}

// Builds the document in key order: the header, the pairs, the counts, the findings merged at the
// top level, then degraded, passed, drain, stuck steps and resource use.
nlohmann::ordered_json to_json(const Report &report) {
  nlohmann::ordered_json json = header_json(report);
  nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
  std::transform(report.records.begin(), report.records.end(),
                 std::back_inserter(pairs), pair_json);
  json["pairs"] = std::move(pairs);
  // The counts keys use the verdict names, so counts.hung is written as "exchanged-then-hung".
  const Counts counts = count(report.records);
  json["counts"] = {
      {"passed", counts.passed},   {"failed", counts.failed},
      {"flaky", counts.flaky},     {"exchanged-then-hung", counts.hung},
      {"not-run", counts.not_run}, {"slow", counts.slow}};
  json.update(findings_json(report));
  json["degraded"] = degraded_json(report);
  // The top-level passed is all_clear's judgement of the whole report, apart from each pair's own
  // passed.
  json["passed"] = all_clear(report);
  json["drain"] = drain_json(report.drain);
  json["stuck_steps"] = report.stuck_steps;
  json["worst_case_seconds"] = report.worst_case_seconds;
  json["usage"] = {{"wall_seconds", report.usage.wall_seconds},
                   {"cpu_seconds", report.usage.cpu_seconds},
                   {"max_rss_kib", report.usage.max_rss_kib},
                   {"max_descriptors", report.usage.max_descriptors}};
  return json;
}

} // namespace sweep
