// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/molt/test_files.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "molt/replacement_file.h"

namespace molt_test {

TempFolder::TempFolder() {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/molt-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the pattern string becomes the folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, error);
}

// The child raises SIGKILL, so no destructor runs and its temporary file stays; _exit only runs if
// the raise returns. The parent waits, so the leftover exists when this returns.
void LeaveKilledReplacement(const std::filesystem::path& target) {
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    auto file = Molt::ReplacementFile::Create(target, &why);
    if (file) file->Write(RandomBytes(5000, 3));
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

Molt::Bytes RandomBytes(std::size_t size, std::uint64_t seed) {
  Molt::Bytes bytes(size);
  // Seeds are spread by an odd multiplier; adding 1 makes seed 0 start at state 1 rather than the
  // all-zero state xorshift never leaves.
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each step gives 8 bytes in host byte order; the last step copies only what is left, e.g. 3
    // bytes for size 11.
    std::memcpy(bytes.data() + i, &state, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const Molt::Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Molt::Bytes ReadFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A missing file reads as empty.
  if (error) return {};
  Molt::Bytes bytes(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short read shrinks the result to the bytes actually read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string ProgramOutput(const std::string& command) {
  // pclose is the deleter; if popen fails the loop never runs and the output is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

std::vector<std::string> ListTree(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Directories are listed too, with '/' separators, so an empty subfolder left behind shows up.
    names.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // Ignoring SIGXFSZ first makes an oversized write fail with EFBIG instead of ending the process.
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  // Only the soft limit changes; the hard limit is kept from before.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file sizes");
}

FileSizeLimit::~FileSizeLimit() {
  // The limit is restored before the handler, undoing the constructor in reverse.
  setrlimit(RLIMIT_FSIZE, &before_);
  std::signal(SIGXFSZ, handler_);
}

}  // namespace molt_test
