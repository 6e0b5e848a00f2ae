/*
 * Builds the command line with CLI11 and turns it into Options, into help with a clear status, or
 * into one line refusing the usage. CommandLine's constructor registers the options by group. Most
 * are bound straight to an Options field; a few are bound to holding members that parse converts
 * only once CLI11 has accepted the line. conflict then refuses combinations that excludes and
 * needs cannot express. parse_options makes a fresh CommandLine for each call, so every option not
 * given keeps its Options default.
 */
#include "given/options.h"

#include "given/choices.h"
#include "given/hosts.h"
#include "given/numbers.h"
#include "given/text.h"
#include "given/within.h"

#include <CLI/CLI.hpp>

namespace sweep {

namespace {

// Every usage refusal leaves options empty, with status usage and the message prefixed.
Parsed refused(const std::string &why) {
  return {std::nullopt, ExitStatus::usage, prefixed(why)};
}

} // namespace

namespace {

// The command line, its options grouped by what they set; the words that
// are read into a value only once the line has parsed.
class CommandLine {
public:
  explicit CommandLine(const std::string &default_program)
      : app_("Runs exchange between pairs of nodes, in rounds, each pair "
             "bounded in time, and names the nodes and links that fail.",
             program_name) {
    add_sweep();
    add_reports();
    add_drain();
    add_measure();
    add_where(default_program);
  }

  Parsed parse(int argc, const char *const *argv) {
    try {
      // Validators, transformers and the --topology callback all run inside this call, so any
      // failure of theirs arrives here as a ParseError, cut to one line with a bound of 300.
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
      return {std::nullopt, ExitStatus::clear, app_.help()};
    } catch (const CLI::ParseError &error) {
      return refused(one_line(error.what(), 300));
    }
    // drain_word_ has already passed IsMember(drains()), so at() finds it; a bare --drain sets it
    // to on through the {on} default in the flag's name.
    if (drain_->count() > 0) {
      options_.drain = drains().at(drain_word_);
    }
    // mpi_ was likewise checked against mpis() before it reaches at().
    if (!mpi_.empty()) {
      options_.mpi = mpis().at(mpi_);
    }
    // --no-measure binds no variable, so measuring is read off its count.
    options_.measure = no_measure_->count() == 0;
    // A default program fills options_.program without counting as given, and conflict relies on
    // this to tell a named PROGRAM from a defaulted one.
    options_.program_given = program_->count() > 0;
    options_.hosts = split_hosts(hosts_);
    // Runs after the conversions above, because conflict reads options_.hosts, drain and
    // program_given.
    const std::string why = conflict();
    if (!why.empty()) {
      return refused(why);
    }
    return {options_, ExitStatus::clear, ""};
  }

private:
  // What the options given together cannot mean, or empty.
  [[nodiscard]] std::string conflict() const {
    // The first combination that fails is the one reported.
    if (options_.program_given && !options_.probe.empty()) {
      return "PROGRAM is exchange, run with --no-measure; the measuring "
             "program is --probe";
    }
    if (options_.program_given && options_.engine == EngineChoice::mesh) {
      return "the mesh runs its own exchange; a PROGRAM runs a job a pair";
    }
    if (options_.drain_slow && options_.drain == DrainMode::off) {
      return "--drain-slow goes with --drain";
    }
    // The --hosts text was given, yet split_hosts found no names in it, so the option is refused
    // rather than treated as absent, which would fall back to the allocation.
    if (!hosts_.empty() && options_.hosts.empty()) {
      return "--hosts names no host";
    }
    return "";
  }

  void add_sweep() {
    // CheckedTransformer maps each word to its enum and refuses any word not in the map; --engine
    // works the same way.
    app_.add_option("--pattern", options_.pattern,
                    "ring: every node with its successor; all: every pair")
        ->transform(CLI::CheckedTransformer(patterns()));
    app_.add_option("--timeout", options_.timeout,
                    "seconds that each pair's job may take, above 0 and at "
                    "most 86400 (default 30)")
        ->check(within(0, 86400, false, true));
    app_.add_option("--retries", options_.retries,
                    "further tries of a pair that did not pass, 0 to 10 "
                    "(default 1)")
        ->check(within(0, 10, true));
    app_.add_option("--parallel", options_.parallel,
                    "pairs at once at most, 1 to 100000 (default " +
                        std::to_string(default_parallel) + ")")
        ->check(within(1, 100000, true));
    // Because its range starts at 2, the default of 0 can only mean the option was not given.
    app_.add_option("--worst-case", options_.worst_case,
                    "print the minutes a sweep of N nodes (2 to 1000000) can "
                    "take at worst, with the other options as given, and "
                    "exit")
        ->check(within(2, 1000000, true));
    app_.add_option("--engine", options_.engine,
                    "auto: every pair in one job (the mesh), then a job a "
                    "pair for what it did not pass; mesh: the mesh alone; "
                    "pairs: a job a pair (default auto)")
        ->transform(CLI::CheckedTransformer(engines()));
    app_.add_option("--mesh", options_.mesh,
                    "the mesh's program (default: exchange-mesh of the "
                    "sweep's MPI, beside it)");
    // Only on and off are accepted, and each maps straight to the bool.
    app_.add_option("--mesh-split", options_.mesh_split,
                    "on: a mesh that cannot start is split, until what holds "
                    "it is found; off: its pairs run as jobs (default on)")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, bool>{{"on", true}, {"off", false}}));
    app_.add_option("--mesh-start", options_.mesh_start,
                    "seconds a mesh's ranks may take to start and join, "
                    "besides one for every hundred ranks, 1 to 3600 "
                    "(default 20)")
        ->check(within(1, 3600, false));
    app_.add_flag("--verbose", options_.verbose,
                  "say on standard error every command the sweep starts and "
                  "when each pair starts and ends");
    app_.add_flag("--quiet", options_.quiet,
                  "no progress on standard error: no round lines, no line "
                  "of the meshes and jobs running");
  }

  void add_reports() {
    app_.add_option("--json", options_.json,
                    "write the results as JSON to FILE");
    app_.add_option("--junit", options_.junit,
                    "write the results as JUnit XML to FILE");
    app_.add_option("--html", options_.html,
                    "write the sweep as a page, the matrix of pairs, to FILE");
    app_.add_option("--metrics", options_.metrics,
                    "write the sweep's figures and findings for Prometheus "
                    "to FILE, for node_exporter's textfile collector (name "
                    "it *.prom)");
    // The pointer is kept so that --history-depth and --slower-than-it-was can need it: giving
    // either without --history is a parse error.
    auto *history = app_.add_option(
        "--history", options_.history,
        "keep the sweep in the SQLite file DB, made when it is not there, "
        "and hold each node, link and uplink to its own past sweeps");
    history->type_name("DB");
    app_.add_option("--history-depth", options_.history_depth,
                    "hold each part to the median of its last K sweeps, 3 to "
                    "100 (default 10)")
        ->type_name("K")
        ->check(within(3, 100, true))
        ->needs(history);
    app_.add_option("--slower-than-it-was", options_.slower_than_it_was,
                    "a part is degraded below this share of its past, above "
                    "0 and below 1 (default 0.85)")
        ->type_name("F")
        ->check(within(0.01, 0.99, false))
        ->needs(history);
    // The callback runs during parsing and sets both the tree choice derived from the word and the
    // word itself, so the two fields change together whenever --topology is given.
    app_.add_option_function<std::string>(
            "--topology",
            [this](const std::string &value) {
              options_.tree = tree_choice_of(value);
              options_.topology = value;
            },
            "the switch tree, in topology.conf's syntax, or none to use no "
            "tree (default inside an allocation: scontrol show topology)")
        ->type_name("FILE");
  }

  void add_drain() {
    // A flag, --drain, or --drain=dry-run: it never takes the word after it.
    drain_ = app_.add_flag("--drain{on}", drain_word_,
                           "inside an allocation, drain the suspect nodes "
                           "after the sweep; --drain=dry-run says what it "
                           "would do and does nothing")
                 ->check(CLI::IsMember(drains()));
    app_.add_option("--drain-max", options_.drain_max,
                    "drain none when more than N (1 to 1000000) would be "
                    "(default: one in 20 of the nodes, at least 1)")
        ->check(within(1, 1000000, true));
    app_.add_flag("--drain-slow", options_.drain_slow,
                  "with --drain, drain the slow nodes too");
  }

  void add_measure() {
    // Registered before --probe and the measured options, because each of their excludes() calls
    // takes this pointer and needs it already set.
    no_measure_ =
        app_.add_flag("--no-measure", "exchange only, as exchange does: no "
                                      "latency, no bandwidth, no slow verdict");
    app_.add_option("--probe", options_.probe,
                    "the measuring program each pair runs (default: "
                    "exchange-probe of the sweep's MPI, beside it)")
        ->excludes(no_measure_);
    measured("--measure-time", options_.measure_time,
             "seconds a pair's bandwidth is measured, both ways, 0.01 to 60 "
             "(default 0.2)",
             within(0.01, 60, false));
    measured("--slow-bandwidth", options_.slow_bandwidth,
             "a pair measured alone is slow when its best of three turns (of "
             "five, within a fifth of the bar) is "
             "below this share of its reference pair's median, above 0 and "
             "below 1 "
             "(default 0.75: half speed named, a healthy pair on two busy "
             "cores not; where nothing is measured alone, a share of its "
             "class's, default 0.05)",
             within(0.001, 0.999, false));
    measured("--slow-latency", options_.slow_latency,
             "or above this multiple of its reference's latency, 1.1 to 1000 "
             "(default 2, and 1 ms more; where nothing is measured alone, "
             "4 and 2 ms more)",
             within(1.1, 1000, false));
    measured("--alone", options_.alone,
             "measure alone at most N (0 to 1000) of the pairs the rounds "
             "found below their screen, lowest first, and as many "
             "confirmation pairs of slow nodes (default 16)",
             within(0, 1000, true));
    measured("--min-bandwidth", options_.min_bandwidth,
             "slow below BYTES a second, whatever the others did (a data "
             "sheet's figure)",
             within(1, 1e15, false))
        ->type_name("BYTES");
    measured("--max-latency", options_.max_latency,
             "slow above SECONDS of latency, whatever the others did",
             within(1e-9, 3600, false))
        ->type_name("SECONDS");
  }

  // An option of measuring: none with --no-measure.
  template <typename Value>
  CLI::Option *measured(const std::string &name, Value &value,
                        const std::string &what, const CLI::Validator &range) {
    // Each measuring option is range-checked and excludes --no-measure, so giving both is a parse
    // error.
    return app_.add_option(name, value, what)
        ->check(range)
        ->excludes(no_measure_);
  }

  void add_where(const std::string &default_program) {
    // mpi_ is checked against the names in mpis(); parse maps it to an Mpi afterward.
    app_.add_option("--mpi", mpi_,
                    "the program's MPI (default: read off the program)")
        ->check(CLI::IsMember(mpis()));
    auto *list = app_.add_option("--hosts", hosts_, "the nodes, H1,H2,...");
    // --hostfile excludes --hosts, so at most one list of nodes reaches take_nodes.
    app_.add_option("--hostfile", options_.hostfile, "the nodes, one a line")
        ->excludes(list);
    program_ = app_.add_option("PROGRAM", options_.program,
                               "the exchange program each pair runs");
    // Without a default the positional is required. With one, options_.program is filled
    // beforehand, so an absent PROGRAM leaves the default there and program_given stays false.
    if (default_program.empty()) {
      program_->required();
    } else {
      options_.program = default_program;
      program_->description("the exchange program each pair runs (default " +
                            default_program + ")");
    }
  }

  CLI::App app_;
  Options options_;
  // These raw words are converted in parse, and only after CLI11 accepts the line.
  std::string hosts_;
  std::string mpi_;
  std::string drain_word_;
  // These point into options owned by app_ and live as long as it does.
  CLI::Option *drain_ = nullptr;
  CLI::Option *no_measure_ = nullptr;
  CLI::Option *program_ = nullptr;
};

} // namespace

Parsed parse_options(int argc, const char *const *argv,
                     const std::string &default_program) {
  // A fresh CommandLine is made for each call, so no option's value carries over between calls.
  return CommandLine(default_program).parse(argc, argv);
}

} // namespace sweep
