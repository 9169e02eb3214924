// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <fstream>
#include <system_error>

#include "common/debug.h"
#include "molt/molter.h"
#include "molt/names.h"
#include "molt/replacement_file.h"
#include "molt/sha256.h"
#include "molt/write_behind.h"

namespace Molt {
namespace {

// Holds the existing file as the seed for a rebuild. size_ stays 0 when the file cannot be opened,
// is not a regular file, or has no readable size, so every nonempty seed range then fails in
// CopyTo.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    std::error_code error;
    if (in_.is_open() && std::filesystem::is_regular_file(path, error)) {
      const auto size = std::filesystem::file_size(path, error);
      if (!error) size_ = size;
    }
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::uint64_t size() const { return size_; }
  /// Windows renames no file that is open without delete sharing, as the C runtime opens it.
  void Close() { in_.close(); }
  /// Reads [offset, offset + length) into `out`'s pieces, hashing it on the way; false
  /// when the range lies outside the file or reading fails.
  bool CopyTo(std::uint64_t offset, std::uint64_t length, WriteBehind& out, Sha256& hash) {
    // The test is written as a subtraction so that offset + length cannot overflow. For example,
    // with size 100, offset 90 and length 20, it fails because 20 > 10.
    if (offset > size_ || length > size_ - offset) return false;
    // Clears the eof or fail flags that an earlier read may have left, so that seekg can succeed.
    in_.clear();
    if (!in_.seekg(static_cast<std::streamoff>(offset))) return false;
    while (length > 0) {
      // Reads straight into the writer's free buffer space; a short read only advances by the
      // bytes that arrived.
      const std::span<std::uint8_t> room = out.Room();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(length, room.size()));
      in_.read(reinterpret_cast<char*>(room.data()), static_cast<std::streamsize>(want));
      const std::streamsize got = in_.gcount();
      // A read of zero bytes means the file ended early or reading failed, so the copy stops.
      if (got <= 0) return false;
      hash.Update(room.first(static_cast<std::size_t>(got)));
      out.Filled(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Finds the downloaded block for a source need by its offset and length, and only when that
// block's archive entry has exactly the needed size.
const UpdateRequest* SourceData(const UpdateFile& file, const DIFFLIB::RdcNeed& need) {
  const auto found =
      std::find_if(file.requests.begin(), file.requests.end(), [&](const UpdateRequest& r) {
        return r.offset == need.fileOffset && r.length == need.blockLength && r.data &&
               r.data->size == need.blockLength;
      });
  return found != file.requests.end() ? &*found : nullptr;
}

HRESULT Fail(const UpdateFile& file, const std::string& why) {
  common::DebugLine("update: " + file.name + ": " + why);
  return Webwire::E_FAIL;
}

}  // namespace

HRESULT Molter::ApplyPatches() {
  // Reset here, so that kUpdatedInUse reflects only commits made by this call.
  movedAside = false;
  for (UpdateFile& file : files) {
    // The first failed file stops the loop; files committed before it stay replaced.
    if (file.rebuild && Webwire::Failed(RebuildFile(file))) return Webwire::E_FAIL;
  }
  return Webwire::S_OK;
}

HRESULT Molter::RebuildFile(UpdateFile& file) {
  const std::filesystem::path target = LocalPath(folder, file.name);
  std::error_code error;
  // Checked before and after making folders: a link inside the installation must not lead
  // the new file, or new folders, outside it.
  if (!StaysInside(folder, target)) return Fail(file, "leads outside the folder");
  // An existing folder raises no error; any error from create_directories ends the rebuild.
  std::filesystem::create_directories(target.parent_path(), error);
  if (error || !StaysInside(folder, target)) return Fail(file, "no folder for it");

  RemoveStaleReplacements(target);
  ReadOnlyFile seed(target);
  std::string why;
  auto out = ReplacementFile::Create(target, &why);
  if (!out) return Fail(file, why);
  // Hashing and reading run here while the writes go on in the writer's thread.
  Sha256 hash;
  WriteBehind writer(*out);
  auto sink = [&](std::span<const std::uint8_t> bytes) {
    hash.Update(bytes);
    writer.Append(bytes);
    return !writer.failed();
  };
  // The whole-file case: one request, and either an empty or unreadable target or no needs. This
  // is what BuildRequests produces for a file without local signatures. Its entry is inflated up
  // to rebuiltFile bytes.
  if (file.requests.size() == 1 && (seed.size() == 0 || file.needs.empty())) {
    const UpdateRequest& whole = file.requests.front();
    if (!whole.data || !patch_ || !patch_->ReadTo(*whole.data, limits.rebuiltFile, sink))
      return Fail(file, "cannot write");
  } else {
    for (const DIFFLIB::RdcNeed& need : file.needs) {
      bool ok = true;
      if (need.blockType == DIFFLIB::RDCNEED_SEED) {
        // CopyTo fills the writer directly, bypassing the sink, so the writer's failure has to be
        // checked here as well.
        ok = seed.CopyTo(need.fileOffset, need.blockLength, writer, hash) && !writer.failed();
      } else if (need.blockType == DIFFLIB::RDCNEED_SOURCE) {
        const UpdateRequest* source = SourceData(file, need);
        // ReadTo is held to blockLength, the size the need asks for.
        ok = source != nullptr && patch_ && patch_->ReadTo(*source->data, need.blockLength, sink);
      }
      if (!ok) return Fail(file, "a block is missing or cannot be copied");
    }
  }
  if (!writer.Finish()) return Fail(file, "cannot write");
  // The complete new content, seed and downloaded blocks together, must match the list's hash
  // before anything is replaced, so a wrong block leaves the old file in place.
  if (hash.Finish() != file.remoteHash) return Fail(file, "hash differs");

  std::filesystem::path old = target;
  old += oldSuffix;
  // Any earlier copy under the old name is removed so that Commit can use that name; a failure to
  // remove it is not checked.
  std::filesystem::remove(old, error);
  // Closed after the last seed read and before Commit, so that the target can be renamed.
  seed.Close();
  if (!out->Commit(&why, old)) return Fail(file, why);
  if (out->TakesEffectLater()) movedAside = true;
  return Webwire::S_OK;
}

}  // namespace Molt
