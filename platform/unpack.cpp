// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unpack.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "common/path_text.h"
#include "platform/replace_file.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// True only for a regular file, with symlinks not followed, whose size and every byte match the
// blob; contents are compared in 64 KiB chunks.
bool SameBytes(const fs::path& file, const Resource& blob) {
  std::error_code error;
  // The error_code overloads turn a missing or unreadable file into a plain false instead of an
  // exception.
  if (!fs::is_regular_file(fs::symlink_status(file, error)) ||
      fs::file_size(file, error) != blob.size)
    return false;
  std::ifstream in(file, std::ios::binary);
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (size_t done = 0; done < blob.size;) {
    size_t want = std::min<size_t>(1 << 16, blob.size - done);
    // A short read, such as a file that shrank after its size was checked, counts as different.
    if (!in.read(buffer.get(), std::streamsize(want))) return false;
    if (std::memcmp(buffer.get(), blob.data + done, want) != 0) return false;
    done += want;
  }
  return true;
}

}  // namespace

std::optional<fs::path> UnpackResource(const char* name, const std::string& fileName,
                                       std::string* error) {
  std::optional<Resource> blob = FindResource(name);
  if (!blob) {
    // `error` may be null; the message is written only when a place for it is given.
    if (error) *error = std::string("this build carries no ") + name;
    return std::nullopt;
  }
  const fs::path target = UnpackFolder() / common::PathFromUtf8(fileName);
  std::error_code made;
  // The result of this call is not checked; ReplaceFile below is what decides success.
  fs::create_directories(target.parent_path(), made);
  // A file another run has loaded is never changed under it: the new one takes its name.
  if (!SameBytes(target, *blob) && !ReplaceFile(target, {blob->data, blob->size}, true, {}, error))
    return std::nullopt;
  // The same path is returned whether the file already matched or has just been written.
  return target;
}

}  // namespace platform
