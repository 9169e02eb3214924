// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "molt/replacement_file.h"

namespace Molt {
namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  std::random_device random;
  std::ostringstream name;
  name << TemporaryPrefix(target) << std::hex << random() << random();
  return target.parent_path() / name.str();
}

// Large enough for the disk to take in one go, small enough that little is left at the end.
constexpr std::uint64_t kWriteBackStep = 8ull << 20;

bool SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// Whether this process runs or has mapped the file at `path` (its executable, a library).
bool MappedByThisProcess(const std::filesystem::path& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return false;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset major:minor inode path
    std::istringstream fields(line);
    std::string address, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) != 2) continue;
    if (inode == file.st_ino && makedev(major, minor) == file.st_dev) return true;
  }
  return false;
}

}  // namespace

BeingWritten StillBeingWritten(const std::filesystem::path& temporary) {
  const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return BeingWritten::kCannotTell;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) == 0;
  const int why = errno;
  close(fd);
  if (locked) return BeingWritten::kNo;
  return why == EWOULDBLOCK ? BeingWritten::kYes : BeingWritten::kCannotTell;
}

struct ReplacementFile::Handle {
  int fd = -1;
};

ReplacementFile::ReplacementFile(std::filesystem::path target, std::filesystem::path temporary,
                                 std::unique_ptr<Handle> handle)
    : target_(std::move(target)), temporary_(std::move(temporary)), handle_(std::move(handle)) {}

std::unique_ptr<ReplacementFile> ReplacementFile::Create(const std::filesystem::path& target,
                                                         std::string* error, unsigned newMode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temporary = TemporaryName(target);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode);
    if (fd >= 0) {
      // Held until the process ends, however it ends: a later start tells a file whose
      // writer was killed from one still being written by the lock it can take.
      flock(fd, LOCK_EX | LOCK_NB);
      auto handle = std::make_unique<Handle>();
      handle->fd = fd;
      return std::unique_ptr<ReplacementFile>(
          new ReplacementFile(target, std::move(temporary), std::move(handle)));
    }
    if (errno != EEXIST) {
      *error = ErrnoText("cannot create", temporary);
      return nullptr;
    }
  }
  *error = "no free temporary name beside " + target.string();
  return nullptr;
}

ReplacementFile::~ReplacementFile() {
  if (handle_->fd >= 0) close(handle_->fd);
  if (!committed_) unlink(temporary_.c_str());
}

bool ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(handle_->fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    written_ += static_cast<std::uint64_t>(written);
  }
  if (written_ - writeBackFrom_ >= kWriteBackStep) {
    // Only starts the writing and does not wait; Commit's fsync still waits for all of it.
    // A file system that cannot do this only leaves more to the fsync.
    sync_file_range(handle_->fd, static_cast<off_t>(writeBackFrom_),
                    static_cast<off_t>(written_ - writeBackFrom_), SYNC_FILE_RANGE_WRITE);
    writeBackFrom_ = written_;
  }
  return true;
}

void ReplacementFile::FlushSoFar() const { fdatasync(handle_->fd); }

bool ReplacementFile::Commit(std::string* error, const std::filesystem::path&) {
  // The running executable keeps its old inode after the rename; the new file is what the
  // next start runs.
  takesEffectLater_ = MappedByThisProcess(target_);
  struct stat old;
  if (stat(target_.c_str(), &old) == 0 && fchmod(handle_->fd, old.st_mode & 07777) != 0) {
    *error = ErrnoText("cannot set the mode of", temporary_);
    return false;
  }
  if (fsync(handle_->fd) != 0) {
    *error = ErrnoText("cannot flush", temporary_);
    return false;
  }
  const int fd = handle_->fd;
  handle_->fd = -1;
  if (close(fd) != 0) {
    *error = ErrnoText("cannot close", temporary_);
    return false;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = ErrnoText("cannot rename over", target_);
    return false;
  }
  committed_ = true;
  if (!SyncFolder(target_.parent_path())) {
    *error = ErrnoText("cannot flush the folder of", target_);
    return false;
  }
  return true;
}

}  // namespace Molt
