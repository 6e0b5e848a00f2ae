/*
 * Reads a mesh job's output and turns it into tries for each pair. The constructor lays out, round
 * by round, the pair slot each rank sits in and each pair's first rank. bytes cuts the stream into
 * lines for line, which parses each one and marks its rank joined. line also records hosts and
 * ends, and files each pair result through take into the Said of its round and slot. tries,
 * unjoined, problem and the counters read what has been gathered so far. tries gives nothing while
 * problem finds a rank on another host.
 */
#include "decide/mesh_tally.h"

#include "given/hosts.h"
#include "given/mesh_line.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace sweep {

namespace {

// Marks a rank with no pair in a round.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

std::uint8_t code_of(const std::string &result) {
  // Matches Said's codes: "done" 1, "timed_out" 2, and any other result 3.
  return result == "done" ? 1 : result == "timed_out" ? 2 : 3;
}

// A host as a launcher names it and as the rank finds itself: the same,
// whatever the case, or the same short name.
bool same_host(const std::string &named, const std::string &found) {
  const auto short_name = [](const std::string &name) {
    // Cuts at the first dot: "a.b.c" becomes "a".
    return host_key(name.substr(0, name.find('.')));
  };
  return host_key(named) == host_key(found) ||
         short_name(named) == short_name(found);
}

} // namespace

void unreported_undetermined(const std::vector<PairRecord> &records,
                             Findings &findings) {
  // With a global fault nothing is added.
  if (findings.global_fault) {
    return;
  }
  for (const auto &record : records) {
    if (final_verdict(record) != Verdict::not_run) {
      continue;
    }
    // Each node of a pair that never ran is added once, in the order of the records.
    for (const auto *node : {&record.pair.first, &record.pair.second}) {
      if (std::find(findings.undetermined.begin(), findings.undetermined.end(),
                    *node) == findings.undetermined.end()) {
        findings.undetermined.push_back(*node);
      }
    }
  }
}

MeshTally::MeshTally(std::vector<std::string> nodes, Shape::Kind kind,
                     std::size_t first)
    : nodes_(std::move(nodes)), shape_{kind, nodes_.size(), first},
      rounds_(round_count(shape_)), slot_(rounds_), firsts_(rounds_),
      said_(rounds_), hosts_(nodes_.size()), ended_(nodes_.size(), false),
      joined_(nodes_.size(), false) {
  for (std::size_t round = 0; round < rounds_; ++round) {
    slot_[round].assign(nodes_.size(), none);
    for (std::size_t node = 0; node < nodes_.size(); ++node) {
      const auto seat = seat_in_round(shape_, node, round);
      // Only a pair's first seat creates it. Both its ranks get the same index, which is the
      // number of firsts already listed in that round.
      if (seat && seat->first) {
        const auto pair = static_cast<std::uint32_t>(firsts_[round].size());
        slot_[round][node] = pair;
        slot_[round][seat->partner] = pair;
        firsts_[round].push_back(static_cast<std::uint32_t>(node));
      }
    }
    said_[round].resize(firsts_[round].size());
  }
}

void MeshTally::bytes(std::string_view chunk) {
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!skipping_) {
      partial_.append(piece);
      // An overlong line is counted unreadable once, and the rest of it is skipped up to its line
      // feed.
      if (partial_.size() > longest_mesh_line) {
        ++unreadable_;
        partial_.clear();
        skipping_ = true;
      }
    }
    // No line feed yet: partial_ carries the piece into the next chunk.
    if (end == std::string_view::npos) {
      return;
    }
    if (!skipping_) {
      line(partial_);
    }
    partial_.clear();
    skipping_ = false;
    chunk.remove_prefix(end + 1);
  }
}

void MeshTally::line(std::string_view text) {
  const auto parsed = parse_mesh_line(text);
  if (!parsed || parsed->rank >= nodes_.size()) {
    // What else a launcher says (its warnings) is no line of the mesh's.
    unreadable_ += text.rfind("exchange-mesh ", 0) == 0 ? 1 : 0;
    return;
  }
  // Any parsed line, even an identity or an end, makes the rank joined.
  joined_[parsed->rank] = true;
  if (parsed->kind == MeshLine::Kind::identity) {
    // Counts a rank only on its first identity; a later one just replaces the host.
    identified_ += hosts_[parsed->rank].empty() ? 1 : 0;
    hosts_[parsed->rank] = parsed->host;
    return;
  }
  if (parsed->kind == MeshLine::Kind::end) {
    finished_ += ended_[parsed->rank] ? 0 : 1;
    ended_[parsed->rank] = true;
    return;
  }
  // A pair line for a round that does not exist, or from a rank without a pair in that round, is
  // unreadable.
  if (parsed->round >= rounds_ || slot_[parsed->round][parsed->rank] == none) {
    ++unreadable_;
    return;
  }
  const auto seat = seat_in_round(shape_, parsed->rank, parsed->round);
  // The claimed partner must be the one the shape seats there.
  if (!seat || seat->partner != parsed->partner) {
    ++unreadable_;
    return;
  }
  take(said_[parsed->round][slot_[parsed->round][parsed->rank]], *parsed,
       seat->first);
}

// What one rank said of its pair, into SAID: its word once, and a done
// pair's figures.
void MeshTally::take(Said &said, const MeshLine &parsed, bool first) {
  std::uint8_t &code = first ? said.first : said.second;
  if (code != 0) {
    ++unreadable_; // said twice
    return;
  }
  code = code_of(parsed.result);
  // "done" without the value 777 counts as failed.
  if (parsed.result == "done" && parsed.value != 777) {
    code = 3;
  }
  if (code == 1) {
    (first ? said.first_bandwidth : said.second_bandwidth) =
        static_cast<float>(parsed.bandwidth);
    // Only the first rank's latency is kept; bandwidth is kept from each rank.
    if (first) {
      said.latency_s = static_cast<float>(parsed.latency_s);
    }
  }
  ++reported_;
  // A pair is decided once both ranks have spoken, and failed unless both said done.
  if (said.first != 0 && said.second != 0) {
    ++decided_;
    failed_ += said.first == 1 && said.second == 1 ? 0 : 1;
  }
}

std::string MeshTally::problem() const {
  for (std::size_t rank = 0; rank < nodes_.size(); ++rank) {
    // Ranks that sent no identity are not checked.
    if (!hosts_[rank].empty() && !same_host(nodes_[rank], hosts_[rank])) {
      return "rank " + std::to_string(rank) + " ran on " + hosts_[rank] +
             ", not on " + nodes_[rank] +
             ": the launcher did not place the ranks in the sweep's order";
    }
  }
  return "";
}

// The try of a pair of which its ranks said SAID, one at least.
Attempt MeshTally::attempt_of(const Said &said) {
  Attempt attempt;
  attempt.engine = Engine::mesh;
  if (said.first == 1 && said.second == 1) {
    attempt.verdict = Verdict::passed;
    // Figures only when all three were set: each starts at -1. The pair's bandwidth is the lower
    // of the two.
    if (said.latency_s >= 0 && said.first_bandwidth >= 0 &&
        said.second_bandwidth >= 0) {
      attempt.figures = Figures{
          said.latency_s, std::min(said.first_bandwidth, said.second_bandwidth),
          said.first_bandwidth, said.second_bandwidth};
    }
  } else if (said.first == 3 || said.second == 3) {
    attempt.reason = "failed in the mesh: an MPI error, or not 777";
  } else if (said.first == 2 || said.second == 2) {
    attempt.reason =
        "timed out in the mesh: no answer from the partner by its bound";
  } else {
    attempt.reason = "in the mesh, only one of its ranks reported";
  }
  return attempt;
}

std::vector<bool> MeshTally::both_joined(std::size_t round) const {
  std::vector<bool> joined(said_[round].size(), true);
  for (std::size_t rank = 0; rank < nodes_.size(); ++rank) {
    const std::uint32_t pair = slot_[round][rank];
    // One silent rank unjoins its whole pair.
    if (pair != none && !joined_[rank]) {
      joined[pair] = false;
    }
  }
  return joined;
}

std::vector<PairTry> MeshTally::tries() const {
  std::vector<PairTry> tries;
  if (!problem().empty()) {
    return tries;
  }
  for (std::size_t round = 0; round < rounds_; ++round) {
    const auto joined = both_joined(round);
    for (std::size_t pair = 0; pair < said_[round].size(); ++pair) {
      const Said &said = said_[round][pair];
      // Skips pairs nobody spoke of, and pairs with a rank that never joined.
      if (joined[pair] && (said.first != 0 || said.second != 0)) {
        const std::size_t first = firsts_[round][pair];
        const auto seat = seat_in_round(shape_, first, round);
        tries.push_back(
            {{nodes_[first], nodes_[seat->partner]}, round, attempt_of(said)});
      }
    }
  }
  return tries;
}

std::size_t MeshTally::pairs() const {
  return std::accumulate(
      firsts_.begin(), firsts_.end(), std::size_t{0},
      [](std::size_t sum, const auto &round) { return sum + round.size(); });
}

std::vector<std::string> MeshTally::unjoined() const {
  std::vector<std::string> silent;
  for (std::size_t rank = 0; rank < nodes_.size(); ++rank) {
    if (!joined_[rank]) {
      silent.push_back(nodes_[rank]);
    }
  }
  return silent;
}

} // namespace sweep
