// What a switch tree lets the failures point at: a switch whose every
// pair failed, inside it and out; an uplink whose nodes passed with each
// other while every pair across it failed and a pair elsewhere passed.
#pragma once

#include "decide/blame.h"
#include "given/topology.h"

#include <set>
#include <vector>

namespace sweep {

// Names in FINDINGS the switches and uplinks the failures point at, each
// switch before those below it, none below one already named; returns the
// failed pairs they explain.
std::set<const PairRecord *>
fabric_faults(const std::vector<PairRecord> &records, const Topology &topology,
              Findings &findings);

} // namespace sweep
