// The next wave of a splitting (mesh_split.h): the parts, then the
// probes, then the crosses, deepest first, cleared of what the probes
// found.
#include "decide/mesh_split.h"

#include <algorithm>
#include <iterator>

namespace sweep {

std::vector<MeshTask> MeshSplit::next() {
  // The parts, then the probes, then the crosses, deepest first, which
  // leave out what the probes found: as many at once as share no node.
  if (covers_.empty() && probes_.empty()) {
    std::set<std::string> taken;
    while (!crosses_.empty()) {
      auto kept = cleared(crosses_.back());
      const bool free =
          std::all_of(kept.begin(), kept.end(), [&](const auto &task) {
            return std::none_of(
                task.nodes.begin(), task.nodes.end(),
                [&](const std::string &node) { return taken.count(node) > 0; });
          });
      if (!free) {
        break;
      }
      crosses_.pop_back();
      for (auto &task : kept) {
        taken.insert(task.nodes.begin(), task.nodes.end());
        probes_.push_back(std::move(task));
      }
    }
  }
  return disjoint(covers_.empty() ? probes_ : covers_);
}

// As many of QUEUE's tasks, in order, as share no node; the rest stay.
std::vector<MeshTask> MeshSplit::disjoint(std::deque<MeshTask> &queue) {
  std::vector<MeshTask> wave;
  std::deque<MeshTask> later;
  std::set<std::string> busy;
  for (auto &task : queue) {
    const bool free =
        std::none_of(task.nodes.begin(), task.nodes.end(),
                     [&](const std::string &node) { return busy.count(node); });
    if (free) {
      busy.insert(task.nodes.begin(), task.nodes.end());
      wave.push_back(std::move(task));
    } else {
      later.push_back(std::move(task));
    }
  }
  queue = std::move(later);
  return wave;
}

// TASK without the nodes found to hold, and split around each path found
// to hold that has both ends in it: none where no pair is left worth a
// mesh.
std::vector<MeshTask> MeshSplit::cleared(MeshTask task) const {
  std::vector<MeshTask> kept;
  std::vector<MeshTask> todo{std::move(task)};
  while (!todo.empty()) {
    MeshTask taken = std::move(todo.back());
    todo.pop_back();
    const auto parts = split_around(without_holders(std::move(taken)));
    if (parts.size() == 1 && pairs(parts.front()) >= 2) {
      kept.push_back(parts.front());
    } else if (parts.size() > 1) {
      todo.insert(todo.end(), parts.begin(), parts.end());
    }
  }
  return kept;
}

MeshTask MeshSplit::without_holders(MeshTask task) const {
  const auto [one, other] = sides(task);
  task.nodes = without(one, holders_);
  task.first = task.kind == Shape::Kind::cross ? task.nodes.size() : 0;
  const auto rest = without(other, holders_);
  task.nodes.insert(task.nodes.end(), rest.begin(), rest.end());
  return task;
}

// TASK around the first path found to hold that has both ends in it: the
// far end apart, with what it may meet; TASK alone where there is none.
std::vector<MeshTask> MeshSplit::split_around(const MeshTask &task) const {
  const bool cross = task.kind == Shape::Kind::cross;
  const std::set<std::string> inside(task.nodes.begin(), task.nodes.end());
  for (const auto &[end, far] : paths_) {
    if (inside.count(end) == 0 || inside.count(far) == 0) {
      continue;
    }
    const auto [first, second] = sides(task);
    const std::set<std::string> gone{far};
    MeshTask rest = task;
    rest.nodes = without(first, gone);
    rest.first = cross ? rest.nodes.size() : 0;
    const auto second_kept = without(second, gone);
    rest.nodes.insert(rest.nodes.end(), second_kept.begin(), second_kept.end());
    std::vector<MeshTask> parts{std::move(rest)};
    if (cross) {
      MeshTask apart{{far}, Shape::Kind::cross, 1, task.why};
      for (const auto &node : in_list(first, far) ? second : first) {
        if (node != end) {
          apart.nodes.push_back(node);
        }
      }
      parts.push_back(std::move(apart));
    }
    return parts;
  }
  return {task};
}

// A held part too small to split: each of its nodes meshed with a node
// known to start, so that only the node that holds it is left out of the
// crosses. Without one known to start, its nodes stay in.
void MeshSplit::probe(const MeshTask &task) {
  auto partner = good_.begin();
  for (const auto &node : task.nodes) {
    while (partner != good_.end() && probed_.count(*partner) > 0) {
      ++partner;
    }
    if (partner == good_.end()) {
      return;
    }
    probes_.push_back({{node, *partner}, Shape::Kind::all, 0, "a probe"});
    probed_.insert(*partner);
    ++partner;
  }
  // The part again, without what the probes find, with the crosses.
  crosses_.push_front({task.nodes, task.kind, 0,
                       "a held part, without "
                       "what holds it"});
}

// A held cross too small to split: each of its pairs meshed alone, so
// that a path that holds is known, and the crosses split around it.
void MeshSplit::probe_pairs(const MeshTask &task) {
  for (std::size_t one = 0; one < task.first; ++one) {
    for (std::size_t other = task.first; other < task.nodes.size(); ++other) {
      probes_.push_back({{task.nodes[one], task.nodes[other]},
                         Shape::Kind::all,
                         0,
                         "a probe of a pair"});
    }
  }
}

} // namespace sweep
