/*
 * Maps the words accepted for each choice to its enum value and back. Each table is a
 * function-local static built on its first call. word_of scans a table for the value, and
 * DrainMode::off and the tree choice are handled outside the tables.
 */
#include "given/choices.h"

namespace sweep {

namespace {

// The word of VALUE in CHOICES.
template <typename Value>
const char *word_in(const std::map<std::string, Value> &choices, Value value) {
  // A linear scan in the map's alphabetical order: the first matching word wins, and a value with
  // no word gives an empty string.
  for (const auto &[word, choice] : choices) {
    if (choice == value) {
      return word.c_str();
    }
  }
  return "";
}

} // namespace

// Each made once, when first asked for.
const std::map<std::string, Pattern> &patterns() {
  static const std::map<std::string, Pattern> words{{"ring", Pattern::ring},
                                                    {"all", Pattern::all}};
  return words;
}
const std::map<std::string, EngineChoice> &engines() {
  static const std::map<std::string, EngineChoice> words{
      {"auto", EngineChoice::automatic},
      {"mesh", EngineChoice::mesh},
      {"pairs", EngineChoice::pairs}};
  return words;
}
const std::map<std::string, DrainMode> &drains() {
  static const std::map<std::string, DrainMode> words{
      {"on", DrainMode::on}, {"dry-run", DrainMode::dry_run}};
  return words;
}
const std::map<std::string, Mpi> &mpis() {
  static const std::map<std::string, Mpi> words{{"mpich", Mpi::mpich},
                                                {"openmpi", Mpi::openmpi}};
  return words;
}

// Only "none" is a fixed word; any other word gives TreeChoice::file.
TreeChoice tree_choice_of(const std::string &word) {
  static const std::map<std::string, TreeChoice> words{
      {"none", TreeChoice::none}};
  const auto found = words.find(word);
  return found != words.end() ? found->second : TreeChoice::file;
}

const char *word_of(Pattern pattern) { return word_in(patterns(), pattern); }
const char *word_of(EngineChoice engine) { return word_in(engines(), engine); }
// drains() has no entry for off, so it is named here, and looking up "off" in drains() finds
// nothing.
const char *word_of(DrainMode mode) {
  return mode == DrainMode::off ? "off" : word_in(drains(), mode);
}

} // namespace sweep
