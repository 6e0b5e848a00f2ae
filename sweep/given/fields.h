// The words of a line that a measuring program printed, KEY=VALUE each,
// as the sweep reads them: each key once, nothing else in the line.
#pragma once

#include <map>
#include <optional>
#include <string_view>

namespace sweep {

using Fields = std::map<std::string_view, std::string_view>;

// LINE's words, split at single blanks; none when a word is no KEY=VALUE
// or a key comes twice. The views point into LINE.
std::optional<Fields> fields_of(std::string_view line);
// KEY's value in FIELDS, or none.
std::optional<std::string_view> field(const Fields &fields,
                                      std::string_view key);

} // namespace sweep
