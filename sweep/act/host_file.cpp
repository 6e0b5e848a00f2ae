/*
 * Makes a uniquely named file under TMPDIR (or /tmp when that is unset or empty) and writes one
 * node to a line, with " slots=1" when asked. The destructor removes the file. Failures are kept
 * in problem_ rather than thrown.
 */
#include "act/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sweep {

HostFile::HostFile(const std::vector<std::string> &nodes, bool slots) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/exchange-sweep-hosts.XXXXXX";
  // mkostemp fills in the XXXXXX in place, so pattern holds the real path afterwards; O_CLOEXEC
  // keeps the descriptor out of launched children.
  const int file = mkostemp(pattern.data(), O_CLOEXEC);
  if (file < 0) {
    problem_ = std::string("cannot make a host file: ") + strerror(errno);
    return;
  }
  path_ = pattern;
  std::string text;
  for (const auto &node : nodes) {
    text += node + (slots ? " slots=1\n" : "\n");
  }
  // A short write counts as failure, but path_ stays set, so the file is still removed.
  if (write(file, text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    problem_ = std::string("cannot write the host file: ") + strerror(errno);
  }
  close(file);
}

HostFile::~HostFile() {
  // path_ is empty only when mkostemp failed.
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
}

} // namespace sweep
