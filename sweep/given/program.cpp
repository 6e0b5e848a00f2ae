/*
 * Examines the program to be run: whether it is an executable regular file, and which MPI it
 * links, by reading the DT_NEEDED names in its ELF dynamic sections. It also finds a file beside
 * the running executable through /proc/self/exe, and tells whether a name is executable in any
 * PATH directory. needed is instantiated for the 32-bit or the 64-bit layout, and it compares each
 * offset and size with the image before copying from it.
 */
#include "given/program.h"

#include "given/text.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace sweep {

namespace {

// The DT_NEEDED names of an ELF image of one class (Ehdr/Shdr/Dyn of it).
template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> needed(const std::string &image) {
  std::vector<std::string> names;
  Ehdr header{};
  if (image.size() < sizeof header) {
    return names;
  }
  std::memcpy(&header, image.data(), sizeof header);
  const auto section = [&](std::size_t index, Shdr &out) {
    const std::size_t offset = header.e_shoff + index * sizeof(Shdr);
    // The test offset < e_shoff catches a sum that wrapped around; an index past e_shnum or a
    // section past the image's end gives false.
    if (index >= header.e_shnum || offset + sizeof(Shdr) > image.size() ||
        offset < header.e_shoff) {
      return false;
    }
    std::memcpy(&out, image.data() + offset, sizeof out);
    return true;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Shdr dynamic{};
    Shdr strings{};
    // A dynamic section's sh_link names its string table; sizes are compared by subtracting the
    // offset from the image size, so offset plus size cannot overflow inside the test.
    if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC ||
        !section(dynamic.sh_link, strings) ||
        dynamic.sh_offset > image.size() ||
        dynamic.sh_size > image.size() - dynamic.sh_offset ||
        strings.sh_offset > image.size() ||
        strings.sh_size > image.size() - strings.sh_offset) {
      continue;
    }
    for (std::size_t offset = 0; offset + sizeof(Dyn) <= dynamic.sh_size;
         offset += sizeof(Dyn)) {
      Dyn entry{};
      std::memcpy(&entry, image.data() + dynamic.sh_offset + offset,
                  sizeof entry);
      // The value of an entry, read as the number it is for DT_NEEDED.
      decltype(entry.d_tag) value = 0;
      std::memcpy(&value, &entry.d_un, sizeof value);
      if (entry.d_tag == DT_NULL) {
        break;
      }
      // The name's offset must lie inside the string table, and strnlen stops at the table's end,
      // so a name lacking its NUL is cut there.
      if (entry.d_tag == DT_NEEDED && value >= 0 &&
          static_cast<std::size_t>(value) < strings.sh_size) {
        const auto at_name = static_cast<std::size_t>(value);
        const char *name = image.data() + strings.sh_offset + at_name;
        names.emplace_back(name, strnlen(name, strings.sh_size - at_name));
      }
    }
  }
  return names;
}

} // namespace

std::string program_problem(const std::string &program) {
  struct stat info {};
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return "PROGRAM " + one_line(program) + " is not a file";
  }
  if (access(program.c_str(), X_OK) != 0) {
    return "PROGRAM " + one_line(program) + " is not executable";
  }
  return "";
}

std::optional<Mpi> linked_mpi(const std::string &program) {
  std::ifstream file(program, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  // An unreadable file reads as empty and, like any file that is not ELF, gives none.
  if (image.size() < EI_NIDENT || image.compare(0, SELFMAG, ELFMAG) != 0) {
    return std::nullopt;
  }
  // Any class other than ELFCLASS64 is read as 32-bit.
  const auto names = image[EI_CLASS] == ELFCLASS64
                         ? needed<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image)
                         : needed<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image);
  // Names are tried in DT_NEEDED order, and the first match decides.
  for (const auto &name : names) {
    // MPICH's library is libmpich, or libmpi.so.12 by its ABI name; Open
    // MPI's is libmpi.so.40.
    if (name.rfind("libmpich.so", 0) == 0 ||
        name.rfind("libmpi.so.12", 0) == 0) {
      return Mpi::mpich;
    }
    if (name.rfind("libmpi.so.40", 0) == 0) {
      return Mpi::openmpi;
    }
  }
  return std::nullopt;
}

std::string beside_me(const std::string &name) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) {
    return "";
  }
  self.resize(static_cast<std::size_t>(length));
  // For /opt/x/sweep and exchange-mesh this gives /opt/x/exchange-mesh; a path with no slash makes
  // rfind return npos, and npos + 1 is 0, which leaves just the name.
  return self.substr(0, self.rfind('/') + 1) + name;
}

bool on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin, and an empty entry means the current directory.
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access(((dir.empty() ? "." : dir) + "/" + name).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace sweep
