// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/replace_file.h"

namespace platform {
namespace {

// Pieces of 8 MiB (8 << 20 = 8,388,608 bytes), with progress reported after each: a 20 MiB blob
// reports 8, 16 and then 20 MiB.
constexpr size_t kPiece = size_t(8) << 20;

// Loops because write may take fewer bytes than asked; an interruption retries, while an error or
// a zero-byte write gives up with errno left by write.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                 bool executable, const WriteProgress& progress, std::string* error) {
  // mkstemp turns the six X's into unique characters and creates the file, beside the target so
  // the rename stays within one file system.
  std::string temporary = target.string() + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    if (error) *error = "cannot write " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    size_t piece = std::min(kPiece, bytes.size() - done);
    ok = WriteAll(fd, bytes.data() + done, piece);
    done += piece;
    if (ok && progress && !progress(done)) ok = false;
  }
  // Saved before fchmod, fsync, close and rename can change errno.
  int why = errno;
  ok = ok && fchmod(fd, executable ? 0755 : 0644) == 0 && fsync(fd) == 0;
  // close is called first, so it runs even when ok is already false.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    // A nonzero errno from a later failing call wins over the saved one.
    why = errno ? errno : why;
    unlink(temporary.c_str());
    if (error) *error = "cannot write " + target.string() + ": " + std::strerror(why);
  }
  return ok;
}

}  // namespace platform
