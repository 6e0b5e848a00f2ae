/*
 * Turns a bandwidth into a CSS rgb colour on a logarithmic scale below a reference bandwidth,
 * interpolating between nine sampled viridis colours. The legend is built through the same colour
 * method, so its swatches match the cells exactly. The scale spans three decades: the reference or
 * above gets the top colour, and a thousandth of it or below gets the bottom colour.
 */
#include "tell/heat.h"

#include "tell/report.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sweep {

namespace {

// Powers of ten from the top of the scale to its bottom.
constexpr double decades = 3;

// Viridis, sequential and readable without telling red from green: its
// colours at 0, 1/8, ... 1, dark purple to yellow.
constexpr std::array<std::array<int, 3>, 9> viridis{{{68, 1, 84},
                                                     {71, 44, 122},
                                                     {59, 81, 139},
                                                     {44, 113, 142},
                                                     {33, 144, 141},
                                                     {39, 173, 129},
                                                     {92, 200, 99},
                                                     {170, 220, 50},
                                                     {253, 231, 37}}};

} // namespace

std::string HeatScale::colour(double bandwidth) const {
  // A negative bandwidth counts as 0. A reference of 0 or less puts every bandwidth at the top of
  // the scale.
  const double ratio =
      reference_ > 0 ? std::max(bandwidth, 0.0) / reference_ : 1;
  // Place runs from 0 to 1 as the ratio goes from 0.001 to 1: a ratio of 1 gives 1, 0.1 gives 2/3,
  // and 0.01 gives 1/3. A ratio of 0 gives 0 directly, since log10 of 0 is minus infinity.
  const double place =
      ratio > 0 ? std::clamp(1 + std::log10(ratio) / decades, 0.0, 1.0) : 0;
  const double along = place * (viridis.size() - 1);
  // Capped at 7 so that low + 1 stays in range. At place 1, along is 8, low is 7 and part is 1,
  // which gives exactly the last colour.
  const auto low =
      std::min(static_cast<std::size_t>(along), viridis.size() - 2);
  const double part = along - static_cast<double>(low);
  std::string colour = "rgb(";
  for (std::size_t channel = 0; channel < 3; ++channel) {
    const double value = viridis.at(low).at(channel) * (1 - part) +
                         viridis.at(low + 1).at(channel) * part;
    colour += std::to_string(std::lround(value)) + (channel < 2 ? ", " : ")");
  }
  return colour;
}

std::vector<std::pair<std::string, std::string>> HeatScale::legend() const {
  // Five ratios from the reference down to a thousandth of it, matching the scale's three decades.
  const std::array<double, 5> ratios{1.0, 0.5, 0.1, 0.01, 0.001};
  std::vector<std::pair<std::string, std::string>> swatches(ratios.size());
  std::transform(ratios.begin(), ratios.end(), swatches.begin(),
                 [&](double ratio) {
                   return std::make_pair(colour(reference_ * ratio),
                                         bandwidth_text(reference_ * ratio));
                 });
  return swatches;
}

} // namespace sweep
