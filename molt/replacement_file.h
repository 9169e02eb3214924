// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace Molt {

/// The new content of a file, written beside it under a temporary name and put in its place
/// only when complete. The target itself is never opened for writing: it may be the running
/// executable. On Linux it keeps its old inode under the rename; on Windows, where a running
/// executable cannot be replaced but can be renamed, it is moved aside first. Dropped without
/// Commit, the temporary file goes.
class ReplacementFile {
 public:
  /// `newMode` (less the umask) is the Linux mode of a file that does not exist yet.
  static std::unique_ptr<ReplacementFile> Create(const std::filesystem::path& target,
                                                 std::string* error, unsigned newMode = 0755);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Appends; every few MiB the disk is asked to start writing what came before, so that
  /// Commit's flush finds little left to wait for.
  bool Write(std::span<const std::uint8_t> bytes);
  /// Flushes what is written so far to the disk, so that Commit has less to wait for; may
  /// run on another thread while Write does. Errors are Commit's to report.
  void FlushSoFar() const;
  /// Flushes the content, gives it the old file's mode (a new file keeps the default) and
  /// puts it in the target's place. A target that is in use is moved to `aside` first (on
  /// Windows, where that is needed; that copy goes at the next restart or update) and the
  /// name then given to the new content.
  bool Commit(std::string* error, const std::filesystem::path& aside = {});
  /// True after Commit when the target was in use by this or another process: the new
  /// content takes effect when it is next started.
  bool TakesEffectLater() const { return takesEffectLater_; }

  struct Handle;  // the system's own

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temporary,
                  std::unique_ptr<Handle> handle);
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<Handle> handle_;
  bool committed_ = false;
  bool takesEffectLater_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t writeBackFrom_ = 0;  // the first byte not yet handed to write-back
};

/// Removes temporary files that an interrupted earlier replacement of `target` left beside
/// it (a process killed before its Commit). One that a live process is writing stays; where
/// the system cannot tell, only those untouched for `age` go.
void RemoveStaleReplacements(const std::filesystem::path& target,
                             std::chrono::seconds age = std::chrono::minutes(10));

/// The same for every file of `folder` whose name `ours` accepts, in one pass over it.
void RemoveStaleReplacementsIn(const std::filesystem::path& folder,
                               const std::function<bool(const std::string& name)>& ours,
                               std::chrono::seconds age = std::chrono::minutes(10));

/// Whether a temporary file is being written by a live process: its writer holds a lock on
/// it, or the system refuses to remove a file that is open.
enum class BeingWritten { kYes, kNo, kCannotTell };
BeingWritten StillBeingWritten(const std::filesystem::path& temporary);

/// The prefix of the temporary files beside `target`.
std::string TemporaryPrefix(const std::filesystem::path& target);

}  // namespace Molt
