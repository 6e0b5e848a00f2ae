// What the sweep says of itself, on standard error, each line whole and
// with the program's name first: why it refuses to start, its warnings
// and errors, and with --verbose every command it starts and each pair's
// start and end. The one place that writes the program's name.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace sweep {

// The program's name, as its lines, its steps and its reports carry it.
constexpr const char *program_name = "exchange-sweep";
// "exchange-sweep: TEXT"
std::string prefixed(const std::string &text);

// How the sweep ends, as exchange-sweep(1) names each status: nothing
// suspect or slow; something is; bad usage or a sweep that could not go
// on; a fault that is no node's; a report that could not be written.
// Interrupted, it ends with 128 and the signal's number.
enum class ExitStatus : int {
  clear = 0,
  found = 1,
  usage = 2,
  global_fault = 3,
  report_lost = 4,
  signalled = 128
};

// What stops the sweep before anything is launched: one line, status 2.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void refuse(const std::string &why);

// TEXT and a line feed, as it stands, in one write: on standard output
// (help, --worst-case's minutes) or standard error (the round lines).
void print_out(const std::string &text);
void print_err(const std::string &text);

// "exchange-sweep: TEXT" and "exchange-sweep: warning: TEXT", each line
// in one write.
void complain(const std::string &text);
void warn(const std::string &text);

// --verbose: "exchange-sweep: 1.250 s: TEXT", the seconds since the sweep
// began; nothing otherwise.
void set_verbose(bool value);
bool verbose();
void say(const std::string &text);
// ARGV as a shell would read it back: each word quoted where it must be.
std::string quoted(const std::vector<std::string> &argv);

} // namespace sweep
