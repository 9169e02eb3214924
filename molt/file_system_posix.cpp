// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "molt/file_system.h"

namespace Molt {
namespace {

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

int OpenTemporaryFile() {
  const std::string folder = TemporaryFolder();
  // O_TMPFILE makes a file with no name, so it disappears when its last descriptor closes.
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Where the folder refuses O_TMPFILE, a named file is made and its name removed at once, leaving
  // only the descriptor.
  std::string pattern = folder + "/moltXXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

std::filesystem::path NewTemporaryPath(const char* prefix) {
  std::string pattern = TemporaryFolder() + "/" + prefix + "XXXXXX";
  // mkstemp creates the file to reserve the unique name; it is closed and only the path is
  // returned, for the caller to open again.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  return pattern;
}

bool WriteToDescriptor(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a zero or failed write ends with false, and a short one
    // goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool Rewind(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

void CloseDescriptor(int fd) { close(fd); }

std::optional<FileStamp> StampOfFile(const std::filesystem::path& file) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<unsigned long long>(status.st_size);
  // Seconds and nanoseconds are folded into one nanosecond count, here and for the change time.
  stamp.modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  stamp.changed = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
  return stamp;
}

bool FolderWritable(const std::filesystem::path& folder) {
  return access(folder.c_str(), W_OK) == 0;
}

}  // namespace Molt
