/*
 * Drives the Slurm functions through fake runners, so each test sets the exact Answer a command
 * returns and checks the argv and environment it was asked with. It covers node lines whose
 * reasons contain keys, squeue's time formats, topology output that is absent, malformed, cut
 * short or incomplete, the expansion of the node list, and drain_refusal's path through scontrol
 * and sacctmgr.
 */
#include "given/options.h"
#include "given/slurm.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using sweep::Answer;
using Words = std::vector<std::string>;

TEST(Slurm, ANodesStateIsItsStateFieldNotWhatItsReasonSays) {
  // scontrol -o show node: one line a node. A reason may say anything,
  // State= too, and OS= holds blanks.
  const auto states = sweep::parse_node_states(
      "NodeName=n5 Arch=x86_64 CoresPerSocket=1 State=IDLE+DRAIN "
      "ThreadsPerCore=1 OS=Linux 6.1.0 #1 SMP State=BOGUS "
      "Reason=admin: do not State=RESUME, \"see ticket\" "
      "[root@2026-12-01T10:00:00]\n"
      "NodeName=n6 State=MIXED Reason=(null)\n"
      "NodeName=n7 Arch=x86_64 State=ALLOCATED\n"
      "NodeName=-x State=IDLE\n"
      "NodeName=n8 State=idle; rm\n"
      "garbage\n");
  // Only n5, n6 and n7 survive: "-x" is no host name, "idle;" is no state word, and "garbage" has
  // neither.
  ASSERT_EQ(states.size(), 3U);
  // n5 keeps its first State=, not the State=BOGUS after the OS value, and the State=RESUME inside
  // its reason is never read as a key.
  EXPECT_EQ(states.at("n5").state, "IDLE+DRAIN");
  EXPECT_EQ(states.at("n5").reason,
            "admin: do not State=RESUME, \"see ticket\" "
            "[root@2026-12-01T10:00:00]");
  EXPECT_EQ(states.at("n6").state, "MIXED");
  EXPECT_EQ(states.at("n6").reason, "");
  EXPECT_EQ(states.at("n7").state, "ALLOCATED");
  for (const char *state : {"IDLE+DRAIN", "MIXED+DRAIN", "DOWN*", "DRAINED",
                            "IDLE+FAIL", "ALLOCATED+MAINT", "DOWN+REBOOT"}) {
    // The match is on substrings, so combined and starred states count as out of service.
    EXPECT_TRUE(sweep::out_of_service(state)) << state;
  }
  for (const char *state : {"IDLE", "MIXED", "ALLOCATED", "COMPLETING"}) {
    EXPECT_FALSE(sweep::out_of_service(state)) << state;
  }
}

TEST(Slurm, TheTimeAJobHasLeftAsSqueueShowsIt) {
  EXPECT_EQ(sweep::time_left_seconds("3:04\n"), 184);
  EXPECT_EQ(sweep::time_left_seconds("2:03:04"), 7384);
  EXPECT_EQ(sweep::time_left_seconds("1-02:03:04"), 93784);
  // A lone number is minutes: 15*60 = 900.
  EXPECT_EQ(sweep::time_left_seconds("15"), 900);
  for (const char *none :
       {"UNLIMITED", "NOT_SET", "INVALID", "", "1::2", "1:2:3:4", "-1:00",
        "99999999999999999999-00:00:00", "1:99999999999999999999"}) {
    // Refused: an empty field, four parts, an empty day part, and numbers past the six-digit caps.
    EXPECT_FALSE(sweep::time_left_seconds(none)) << none;
  }
}

// A Slurm that answers scontrol show topology with ANSWER, and notes the
// environment it was asked with.
struct FakeSlurm {
  // The answer returned to every call, and the environment of the latest call.
  Answer answer;
  Words environment;
  Answer operator()(const sweep::SlurmCommand &command) {
    EXPECT_EQ(command.argv, (Words{"scontrol", "show", "topology"}));
    environment = command.environment;
    return answer;
  }
};

TEST(Slurm, ATreeThatCannotBeReadIsNoTreeAndSaysWhy) {
  struct Case {
    const char *what;
    Answer answer;
    bool tree;
    const char *problem; // part of it; "" for none
  };
  const std::string good = "SwitchName=leaf1 Level=0 LinkSpeed=1 "
                           "Nodes=n[1-2]\n"
                           "SwitchName=spine Level=1 LinkSpeed=1 "
                           "Nodes=n[1-2] Switches=leaf1\n";
  // The cut-short case fails inside Topology::parse, while the last case hands over well-formed
  // text marked incomplete, which is refused before it is parsed.
  const Case cases[] = {
      {"read whole", {0, good, "", true}, true, ""},
      {"not configured",
       {1, "", "No topology information available", true},
       false,
       ""},
      {"one line it rejects",
       {0, good + "SwitchName=s Colour=red\n", "", true},
       false,
       "line 3: unknown key"},
      {"cut short by a site's SLURM_TOPO_LEN",
       {0, "SwitchName=leaf1 Level=0 LinkSpeed=1 Nodes=n[1-", "", true},
       false,
       "unbalanced brackets"},
      {"more than the sweep reads", {0, good, "", false}, false, "more than"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakeSlurm slurm{c.answer, {}};
    // "stale" primes PROBLEM, so each case shows slurm_topology clearing or replacing it.
    std::string problem = "stale";
    const auto tree = sweep::slurm_topology(std::ref(slurm), problem);
    EXPECT_EQ(!tree.empty(), c.tree);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // Asked for its lines whole, however the site limits them.
    EXPECT_EQ(slurm.environment, Words{"SLURM_TOPO_LEN=2147483647"});
  }
}

TEST(Slurm, TheAllocationsNodesAreHostNamesOrNothingRuns) {
  const auto answering = [](Answer answer) {
    // The runner ignores the command and always returns ANSWER.
    return [answer](const sweep::SlurmCommand &) { return answer; };
  };
  EXPECT_EQ(
      sweep::allocation_nodes("n[1-2]", answering({0, "n1\nn2\n", "", true})),
      (Words{"n1", "n2"}));
  EXPECT_THROW(
      sweep::allocation_nodes("n[1-2]", answering({0, "n1\n-x\n", "", true})),
      sweep::Refusal);
  EXPECT_THROW(sweep::allocation_nodes("n[1-2]", answering({1, "", "", true})),
               sweep::Refusal);
  // Cut-short output is refused even though "n1" alone would read.
  EXPECT_THROW(
      sweep::allocation_nodes("n[1-2]", answering({0, "n1", "", false})),
      sweep::Refusal);
}

// Slurm's answers to the questions the sweep asks through its runner:
// each command as asked, and what comes back read or refused.
TEST(Slurm, EachQuestionAskedAndItsAnswerRead) {
  std::vector<Words> asked;
  std::map<std::string, Answer> answers;
  // A single runner answers every question by the command's first word; any other command gets a
  // default Answer, whose status is -1.
  const sweep::SlurmRunner run = [&](const sweep::SlurmCommand &command) {
    asked.push_back(command.argv);
    EXPECT_GT(command.max_wait, 0);
    const auto found = answers.find(command.argv.front());
    return found != answers.end() ? found->second : Answer{};
  };
  answers["squeue"] = {0, "1:00:00\n", "", true};
  EXPECT_EQ(sweep::time_left(run, {"42", ""}), 3600);
  EXPECT_EQ(asked.back(),
            (Words{"squeue", "--noheader", "--jobs=42", "--format=%L"}));
  // An empty job id gives none without asking squeue.
  EXPECT_FALSE(sweep::time_left(run, {"", ""}));
  answers["squeue"] = {1, "", "", true};
  EXPECT_FALSE(sweep::time_left(run, {"42", ""}));

  answers["scontrol"] = {0,
                         "NodeName=n1 State=IDLE Reason=(null)\n"
                         "NodeName=n2 State=IDLE+DRAIN Reason=fan State=X\n",
                         "", true};
  const auto states = sweep::node_states(run, {"n1", "n2"});
  EXPECT_EQ(asked.back(), (Words{"scontrol", "-o", "show", "node", "n1,n2"}));
  ASSERT_EQ(states.size(), 2U);
  // The reason keeps "State=X" whole, and n2's state stays the first one.
  EXPECT_EQ(states.at("n2").reason, "fan State=X");
  EXPECT_TRUE(sweep::node_states(run, {}).empty());

  asked.clear();
  EXPECT_EQ(sweep::drain_refusal(run, "alice", true), "");
  // The root flag alone decides, whatever the user name is.
  EXPECT_TRUE(asked.empty()); // root asks no one
  // The SlurmUser value is cut at its parenthesis and then equals the user.
  answers["scontrol"] = {0, "SlurmUser = alice(1000)\n", "", true};
  EXPECT_EQ(sweep::drain_refusal(run, "alice", false), "");
  // Accounting is configured, so sacctmgr is asked next, and an Operator level may drain.
  answers["scontrol"] = {
      0,
      "SlurmUser = slurm(64)\n"
      "AccountingStorageType = accounting_storage/slurmdbd\n",
      "", true};
  answers["sacctmgr"] = {0, "Operator\n", "", true};
  EXPECT_EQ(sweep::drain_refusal(run, "bob", false), "");
  // Any other level falls through to the refusal.
  answers["sacctmgr"] = {0, "None\n", "", true};
  EXPECT_NE(sweep::drain_refusal(run, "bob", false).find("may not drain"),
            std::string::npos);
  // A failed config query is refused as unknown, and sacctmgr is not asked.
  answers["scontrol"] = {1, "", "", true};
  EXPECT_NE(sweep::drain_refusal(run, "bob", false).find("not known"),
            std::string::npos);
  // The drain command's words, with the reason kept as one argument.
  EXPECT_EQ(sweep::drain_command("n1", "exchange-sweep: dead").argv,
            (Words{"scontrol", "update", "NodeName=n1", "State=DRAIN",
                   "Reason=exchange-sweep: dead"}));
}

} // namespace
