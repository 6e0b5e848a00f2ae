/*
 * Writes the sweep's own lines to standard error or output, each with its line feed in a single
 * write, with the program's name in front where asked. Verbose lines carry the seconds since a
 * start fixed by the first call of began, which set_verbose makes. quoted renders an argument
 * vector as a shell would read it back.
 */
#include "given/diagnostics.h"

#include "given/numbers.h"
#include "given/text.h"

#include <unistd.h>

namespace sweep {

namespace {

bool on = false; // NOLINT: set once, from the options

Clock::time_point began() {
  // A function-local static, so the clock starts at the first call; set_verbose makes that call so
  // the seconds count from when the options are read.
  static const auto start = Clock::now();
  return start;
}

// One write, so that the line is never split by another's; false when
// the stream is gone.
bool write_line(const std::string &line, int stream = STDERR_FILENO) {
  const std::string whole = line + "\n";
  return write(stream, whole.data(), whole.size()) >= 0;
}

} // namespace

std::string prefixed(const std::string &text) {
  return std::string(program_name) + ": " + text;
}

void refuse(const std::string &why) { throw Refusal(why); }

void print_out(const std::string &text) {
  (void)write_line(text, STDOUT_FILENO);
}

void print_err(const std::string &text) { (void)write_line(text); }

void complain(const std::string &text) { (void)write_line(prefixed(text)); }

void warn(const std::string &text) { complain("warning: " + text); }

void set_verbose(bool value) {
  on = value;
  began();
}

bool verbose() { return on; }

void say(const std::string &text) {
  if (on && !write_line(prefixed(seconds_text(seconds_since(began()), 3) +
                                 " s: " + text))) {
    // A failed write turns verbose off, so a closed standard error is not written to again.
    on = false;
  }
}

std::string quoted(const std::vector<std::string> &argv) {
  std::string line;
  for (const auto &word : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    // Each word first goes through one_line with a limit of 1000. A word of only the listed
    // characters goes bare; any other, including an empty one, is single-quoted with each quote
    // written as '\'', so it's becomes 'it'\''s'.
    const std::string safe = one_line(word, 1000);
    if (!safe.empty() &&
        safe.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS"
                               "TUVWXYZ0123456789-_./=,:+%@") ==
            std::string::npos) {
      line += safe;
      continue;
    }
    line += '\'';
    for (const char character : safe) {
      line +=
          character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    line += '\'';
  }
  return line;
}

} // namespace sweep
