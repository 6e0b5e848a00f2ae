/*
 * Asks Slurm about the sweep's allocation and reads its answers strictly. Each query is built by
 * asked with the query_bound deadline and handed to the caller's runner, so every result here
 * depends only on what that runner returns. Host names go through host_name_problem, node states
 * through state_word, and times through time_left_seconds. Anything unreadable becomes an empty
 * result, a problem string or a Refusal, never a guess. The functions share no state: own_job
 * reads the environment, and its id feeds time_left.
 */
#include "given/slurm.h"

#include "given/diagnostics.h"
#include "given/hosts.h"
#include "given/numbers.h"
#include "given/text.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <sstream>

namespace sweep {

namespace {

// An unset variable and an empty one both give "", which every caller here treats as absent.
std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Every query gets the same query_bound, so no Slurm question the sweep waits on takes longer than
// that.
SlurmCommand asked(std::vector<std::string> argv,
                   std::vector<std::string> environment = {}) {
  return {std::move(argv), std::move(environment), query_bound};
}

// The value of KEY in "KEY = VALUE" lines (scontrol show config).
std::string config_value(const std::string &config, const char *key_text) {
  const std::string key = key_text;
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    // The key must start the line, and only spaces may lie between it and '='. So "SlurmUserX = y"
    // is not taken for SlurmUser, because the first non-blank after the key is 'X', not '='.
    if (line.rfind(key, 0) == 0) {
      const auto equals = line.find('=');
      if (equals != std::string::npos &&
          line.find_first_not_of(' ', key.size()) == equals) {
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Leading blanks are dropped, and anything from '(' on is cut, so "slurm(64)" gives
        // "slurm".
        return value.substr(0, value.find('('));
      }
    }
  }
  return "";
}

// Node state words are upper-case letters with '+', '*', '~', '#', '!',
// '%', '$', '@' and '^' as Slurm marks them; nothing else is one.
bool state_word(const std::string &word) {
  // A length cap and a fixed alphabet: a lower-case or punctuated word such as "idle;" is refused.
  return !word.empty() && word.size() <= 100 &&
         word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_+*~#!%$@^") ==
             std::string::npos;
}

} // namespace

OwnJob own_job() {
  OwnJob job;
  job.id = environment("SLURM_JOB_ID");
  // SLURM_JOBID is read only when SLURM_JOB_ID is unset or empty.
  if (job.id.empty()) {
    job.id = environment("SLURM_JOBID");
  }
  // An id with any non-digit is cleared, so --jobs= in time_left only ever gets digits, or squeue
  // is not asked at all.
  if (!all_digits(job.id)) {
    job.id.clear();
  }
  const std::string array = environment("SLURM_ARRAY_JOB_ID");
  const std::string task = environment("SLURM_ARRAY_TASK_ID");
  // Both parts must be digits: array "7" and task "3" give "7_3".
  if (all_digits(array) && all_digits(task)) {
    job.array_id = array + "_" + task;
  }
  return job;
}

std::vector<std::string> allocation_nodes(const std::string &node_list,
                                          const SlurmRunner &run) {
  // scontrol turns a bracketed list such as "n[1-2]" into one name per line.
  const Answer expanded =
      run(asked({"scontrol", "show", "hostnames", node_list}));
  // Cut-short output is refused as well, since a truncated list would silently lose nodes.
  if (expanded.status != 0 || !expanded.complete) {
    throw Refusal("scontrol could not expand SLURM_JOB_NODELIST=" +
                  one_line(node_list));
  }
  std::vector<std::string> nodes;
  std::istringstream names(expanded.out);
  // Every line must be a host name, so one bad line refuses the whole allocation, not just that
  // node.
  for (std::string name; std::getline(names, name);) {
    const std::string why = host_name_problem(name);
    if (!why.empty()) {
      throw Refusal("Slurm's node list: " + why);
    }
    nodes.push_back(name);
  }
  return nodes;
}

Topology slurm_topology(const SlurmRunner &run, std::string &problem) {
  problem.clear();
  // A site may cut scontrol's topology lines short; the sweep reads them
  // whole.
  const Answer shown = run(
      asked({"scontrol", "show", "topology"}, {"SLURM_TOPO_LEN=2147483647"}));
  // A failed command, or output without SwitchName=, means no tree plugin: an empty tree and an
  // empty problem.
  if (shown.status != 0 || shown.out.find("SwitchName=") == std::string::npos) {
    return {};
  }
  // Completeness is checked before parsing, so even well-formed but incomplete text is no tree.
  if (!shown.complete) {
    problem = "scontrol show topology printed more than the sweep reads";
    return {};
  }
  try {
    // A parse error becomes PROBLEM on one line instead of propagating.
    return Topology::parse(shown.out);
  } catch (const TopologyError &error) {
    problem = one_line(error.what());
  }
  return {};
}

std::optional<double> time_left_seconds(const std::string &text) {
  // Only the first line is read: squeue prints one value for one job.
  std::string line = text.substr(0, text.find('\n'));
  long days = 0;
  const auto dash = line.find('-');
  if (dash != std::string::npos) {
    const std::string day_part = line.substr(0, dash);
    // The six-digit caps on the day part and on each field keep strtol away from huge inputs, so
    // "99999999999999999999-00:00:00" is refused. An empty day part, as in "-1:00", fails
    // all_digits.
    if (day_part.size() > 6 || !all_digits(day_part)) {
      return std::nullopt;
    }
    days = std::strtol(day_part.c_str(), nullptr, 10);
    line = line.substr(dash + 1);
  }
  // Words such as "UNLIMITED" or "NOT_SET" fail here.
  if (line.empty() ||
      line.find_first_not_of("0123456789:") != std::string::npos) {
    return std::nullopt;
  }
  std::vector<long> parts;
  std::istringstream fields(line);
  for (std::string field; std::getline(fields, field, ':');) {
    // An empty field, as in "1::2", is refused.
    if (field.empty() || field.size() > 6) {
      return std::nullopt;
    }
    parts.push_back(std::strtol(field.c_str(), nullptr, 10));
  }
  if (parts.empty() || parts.size() > 3) {
    return std::nullopt;
  }
  long seconds =
      std::accumulate(parts.begin(), parts.end(), 0L,
                      [](long sum, long part) { return sum * 60 + part; });
  if (parts.size() == 1) {
    // "15" alone gives 15*60 = 900.
    seconds *= 60; // minutes alone
  }
  // The day part is added at the end: "1-02:03:04" gives 86400 + 7384 = 93784.
  return static_cast<double>(days * 86400 + seconds);
}

std::map<std::string, NodeState> parse_node_states(const std::string &lines) {
  std::map<std::string, NodeState> states;
  std::istringstream stream(lines);
  for (std::string line; std::getline(stream, line);) {
    std::string node;
    NodeState found;
    std::size_t from = 0;
    // Words are split at spaces. The first NodeName= and the first State= win, so a later
    // "State=BOGUS" inside the OS value is ignored.
    while (from < line.size()) {
      const auto start = line.find_first_not_of(' ', from);
      if (start == std::string::npos) {
        break;
      }
      if (line.compare(start, 7, "Reason=") == 0) {
        found.reason = one_line(line.substr(start + 7));
        // scontrol prints "(null)" for a node with no reason.
        if (found.reason == "(null)") {
          found.reason.clear();
        }
        break;
      }
      const auto end = std::min(line.find(' ', start), line.size());
      const std::string word = line.substr(start, end - start);
      if (word.rfind("NodeName=", 0) == 0 && node.empty()) {
        node = word.substr(9);
      } else if (word.rfind("State=", 0) == 0 && found.state.empty()) {
        found.state = word.substr(6);
      }
      from = end;
    }
    // A line is kept only if its node is a host name and its state is a state word. A later line
    // for the same node replaces an earlier one.
    if (host_name_problem(node).empty() && state_word(found.state)) {
      states[node] = found;
    }
  }
  return states;
}

bool out_of_service(const std::string &state) {
  const auto words = {"DRAIN", "DOWN", "FAIL", "MAINT", "REBOOT"};
  // Substrings match, so combined states such as "MIXED+DRAIN", "DRAINED" or "DOWN*" count.
  return std::any_of(words.begin(), words.end(), [&](const char *word) {
    return state.find(word) != std::string::npos;
  });
}

std::optional<double> time_left(const SlurmRunner &run, const OwnJob &job) {
  // Without a job id, squeue is not asked.
  if (job.id.empty()) {
    return std::nullopt;
  }
  const Answer left =
      run(asked({"squeue", "--noheader", "--jobs=" + job.id, "--format=%L"}));
  // Output that is no time, such as "UNLIMITED", also gives none through time_left_seconds.
  return left.status == 0 ? time_left_seconds(left.out) : std::nullopt;
}

std::map<std::string, NodeState>
node_states(const SlurmRunner &run, const std::vector<std::string> &nodes) {
  if (nodes.empty()) {
    return {};
  }
  std::string list;
  for (const auto &node : nodes) {
    // The nodes are comma-joined, so a single scontrol call covers them all.
    list += (list.empty() ? "" : ",") + node;
  }
  // The status is not checked: whatever out holds is parsed, and any line not read as a node is
  // left out.
  return parse_node_states(
      run(asked({"scontrol", "-o", "show", "node", list})).out);
}

std::string drain_refusal(const SlurmRunner &run, const std::string &user,
                          bool root) {
  // Root may always drain, and nothing is asked.
  if (root) {
    return "";
  }
  const Answer config = run(asked({"scontrol", "show", "config"}));
  if (config.status != 0) {
    return "--drain: scontrol show config failed, so whether this user may "
           "drain nodes is not known";
  }
  // An empty user never matches SlurmUser.
  if (!user.empty() && config_value(config.out, "SlurmUser") == user) {
    return "";
  }
  // sacctmgr is asked only when accounting storage is configured; otherwise the function falls
  // through to the refusal.
  if (config_value(config.out, "AccountingStorageType") !=
      "accounting_storage/none") {
    const Answer level =
        run(asked({"sacctmgr", "--noheader", "--parsable2", "show", "user",
                   user, "format=AdminLevel"}));
    // With --parsable2 and --noheader, the first line is the level alone, e.g. "Operator".
    const std::string admin = level.out.substr(0, level.out.find('\n'));
    if (level.status == 0 &&
        (admin == "Operator" || admin == "Administrator")) {
      return "";
    }
  }
  return "--drain: " + one_line(user) +
         " may not drain nodes (it is not root, not SlurmUser, and not an "
         "operator in Slurm's accounting)";
}

SlurmCommand drain_command(const std::string &node, const std::string &reason) {
  // The reason is a single argv word, so its blanks stay inside Reason=.
  return asked({"scontrol", "update", "NodeName=" + node, "State=DRAIN",
                "Reason=" + reason});
}

} // namespace sweep
