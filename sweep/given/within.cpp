/*
 * Builds a CLI11 validator that parses the option text as a whole double, checks it against the
 * range and optionally wholeness, and returns an error naming the range, or an empty string when
 * it fits.
 */
#include "given/within.h"

#include "given/numbers.h"
#include "given/text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sweep {

CLI::Validator within(double low, double high, bool whole, bool open) {
  // to_string prints six decimals; trailing zeros and then a bare point are cut, so 0.500000 gives
  // 0.5 and 100.000000 gives 100.
  const auto text_of = [](double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
    return text;
  };
  const std::string range =
      (open ? "(" : "[") + text_of(low) + ", " + text_of(high) + "]";
  return {[=](const std::string &text) {
            char *end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be consumed, with no range error and a finite result.
            const bool number = !text.empty() && *end == '\0' && errno == 0 &&
                                std::isfinite(value);
            const bool fits =
                number && (open ? value > low : value >= low) &&
                value <= high &&
                (!whole || (value == std::floor(value) && all_digits(text)));
            return fits ? std::string()
                        : "'" + one_line(text, 40) + "' is not " +
                              (whole ? "a whole number" : "a number") + " in " +
                              range;
          },
          whole ? "N" : "NUMBER"};
}

} // namespace sweep
