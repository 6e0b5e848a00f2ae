#include "given/history_query.h"

#include "given/hosts.h"
#include "given/text.h"
#include "given/within.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace sweep {

namespace {

// Bad usage: no query, status 2, and the reason with the program's name in front.
ParsedQuery refused(const std::string &why) {
  return {std::nullopt, ExitStatus::usage, prefixed(why)};
}

// Why the names of a part are not host or switch names, or empty.
std::string names_problem(const std::vector<std::string> &names) {
  for (const auto &name : names) {
    std::string why = host_name_problem(name);
    if (!why.empty()) {
      return why;
    }
  }
  return "";
}

} // namespace

// Parses the history subcommand's arguments with CLI11 into a HistoryQuery, or else returns a
// message and an exit status for the caller to print. --node, --link and --uplink exclude each
// other, and giving none of them asks for the sweeps themselves. Each name given is checked with
// host_name_problem before the query is returned.
ParsedQuery parse_history_query(int argc, const char *const *argv) {
  CLI::App app("Shows the sweeps kept in a history (--history DB), and a "
               "node's, a link's or an uplink's figures over them.",
               std::string(program_name) + " history");
  HistoryQuery query;
  std::string node;
  std::string uplink;
  std::vector<std::string> link;
  app.add_option("DB", query.database, "The history, as --history named it")
      ->required();
  auto *node_option =
      app.add_option("--node", node, "A node's figures, sweep by sweep");
  auto *link_option =
      app.add_option("--link", link, "A link's figures: its two nodes")
          ->expected(2);
  auto *uplink_option = app.add_option(
      "--uplink", uplink, "A switch's uplink's figures, sweep by sweep");
  node_option->excludes(link_option)->excludes(uplink_option);
  link_option->excludes(uplink_option);
  app.add_option("--last", query.last, "The latest sweeps shown (default 30)")
      ->check(within(1, 10000, true));
  app.add_option("--html", query.html,
                 "Draws them as a page: a line a node and uplink, or the "
                 "part's figures");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    // Help is returned as the message with status 0, not printed here.
    return {std::nullopt, ExitStatus::clear, app.help()};
  } catch (const CLI::ParseError &error) {
    // CLI11's reason passes through one_line with a limit of 300.
    return refused(one_line(error.what(), 300));
  }
  if (node_option->count() > 0) {
    query.part = PartKey{PartKind::node, node, ""};
  } else if (uplink_option->count() > 0) {
    query.part = PartKey{PartKind::uplink, uplink, ""};
  } else if (link_option->count() > 0) {
    // expected(2) means two words are here; the same name twice is refused.
    if (link[0] == link[1]) {
      return refused("--link: two nodes, not one twice");
    }
    // link_key orders the names, so --link b a and --link a b ask for the same part.
    query.part = link_key(link[0], link[1]);
  }
  if (query.part) {
    // Both nodes of a link are checked, and the first problem found is returned.
    std::vector<std::string> names{query.part->name};
    if (query.part->kind == PartKind::link) {
      names.push_back(query.part->peer);
    }
    const std::string why = names_problem(names);
    if (!why.empty()) {
      return refused(why);
    }
  }
  return {query, ExitStatus::clear, ""};
}

} // namespace sweep
