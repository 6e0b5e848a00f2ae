// What a pair's turns measured alone hold it to (alone.h): the bars each
// turn is held to, the figures the turns together stand on, and why a
// pair below them is slow.
#pragma once

#include "decide/slow.h"
#include "decide/verdict.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// Turns each pair alone; a slow verdict takes them all.
constexpr int alone_turns = 3;
// A slow verdict whose figure is within this share of its bar takes
// turns up to doubted_turns: a healthy pair on busy cores was starved to
// 0.72 of its class in three turns in a row, against a bar of 0.75.
constexpr double doubt_share = 0.8;
constexpr int doubted_turns = 5;

// Which of a turn's figures were below the bars.
struct Below {
  bool forth = false;
  bool back = false;
  bool latency = false;
};
bool any_below(const Below &below);
Below below_bars(const AloneTurn &turn, const SlowLimits &limits);

// What TURNS hold the candidate to: its best figures, against the
// reference's better over two turns and its median over all.
AloneTurn held_over(const std::vector<AloneTurn> &turns);

// Whether a slow verdict on HELD is within doubt_share of its bar.
bool in_doubt(const AloneTurn &held, const Below &under,
              const SlowLimits &limits);

// The reason a pair whose best turn is below the bars is slow; its share
// of the reference goes into SHARE.
std::string why_alone(const Pair &pair, std::size_t turns,
                      const AloneTurn &held, const Below &under,
                      bool same_class, double &share);

} // namespace sweep
