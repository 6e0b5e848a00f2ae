// The reference a pair is measured alone beside (alone.h): a pair that
// passed, sharing no node with it; where it can, not in question itself,
// of the pair's class, sharing no node with a pair in question, and its
// figures the nearest its class's median: neither a lucky pair nor a slow
// one sets the measure.
#pragma once

#include "decide/slow.h"
#include "decide/verdict.h"

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace sweep {

struct Reference {
  std::size_t index = 0; // its record
  bool same_class = true;
};

// The reference for RECORDS[CANDIDATE], passing over REFUSED (references
// whose jobs failed), or none.
std::optional<Reference> reference_for(const std::vector<PairRecord> &records,
                                       std::size_t candidate,
                                       const PairClass &class_of,
                                       const std::set<std::size_t> &refused);

} // namespace sweep
