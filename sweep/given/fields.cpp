/*
 * Splits a line at single blanks into KEY=VALUE words, kept as views into the line, and refuses
 * the whole line on any word without '=' or any repeated key.
 */
#include "given/fields.h"

namespace sweep {

std::optional<Fields> fields_of(std::string_view line) {
  Fields fields;
  while (!line.empty()) {
    const auto blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    // The last word has no blank after it. A double blank gives an empty word, which has no '='
    // and so refuses the line, e.g. "a=1  b=2".
    line.remove_prefix(blank == std::string_view::npos ? line.size()
                                                       : blank + 1);
    const auto equals = word.find('=');
    if (equals == std::string_view::npos ||
        !fields.emplace(word.substr(0, equals), word.substr(equals + 1))
             .second) {
      return std::nullopt;
    }
  }
  return fields;
}

std::optional<std::string_view> field(const Fields &fields,
                                      std::string_view key) {
  const auto found = fields.find(key);
  if (found == fields.end()) {
    return std::nullopt;
  }
  return found->second;
}

} // namespace sweep
