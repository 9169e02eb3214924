// SPDX-License-Identifier: GPL-3.0-or-later
// What an update run needs of the file system beyond std::filesystem: temporary files as C
// runtime descriptors (which the archive reader takes), a file's identity and times, and
// whether a folder may be written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace Molt {

/// A file in the temporary folder that goes when it is closed, and with the process however
/// it ends where the system allows (Linux: unnamed; Windows: deleted on close). -1 when none
/// can be made.
int OpenTemporaryFile();

/// A new empty file in the temporary folder whose name holds `prefix`, so that the name is
/// taken; empty when none can be made.
std::filesystem::path NewTemporaryPath(const char* prefix);

/// Writes all of `bytes`; false on any failure.
bool WriteToDescriptor(int fd, std::span<const std::uint8_t> bytes);

/// Back to the file's start, for reading what was written; false on failure.
bool Rewind(int fd);

void CloseDescriptor(int fd);

/// What tells that a file's content may have changed: its identity (device and inode, or
/// volume and file index), size, and modification and change times in nanoseconds. The change
/// time cannot be set by hand.
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified = 0, changed = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of a regular file; nothing for anything else or when it cannot be read.
std::optional<FileStamp> StampOfFile(const std::filesystem::path& file);

/// Whether this user may create files in `folder`.
bool FolderWritable(const std::filesystem::path& folder);

}  // namespace Molt
