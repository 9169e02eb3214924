// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <random>
#include <sstream>

#include "common/wide.h"
#include "molt/replacement_file.h"

namespace Molt {

// INVALID_HANDLE_VALUE marks the file as closed, so the destructor does not close it again after
// Commit.
struct ReplacementFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, DWORD error) {
  return what + " " + common::Narrow(path.wstring()) + ": " + common::ErrorText(error);
}

// The errors that send Commit down the move-aside path instead of failing outright.
bool InUse(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// Two random values in hex follow the prefix; a clash with an existing name only costs Create
// another attempt.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  std::random_device random;
  std::ostringstream name;
  name << TemporaryPrefix(target) << std::hex << random() << random();
  return target.parent_path() / common::Wide(name.str());
}

}  // namespace

// The writer shares its file for reading only, so Windows refuses to remove it while it is
// open: removing is the test.
BeingWritten StillBeingWritten(const std::filesystem::path&) { return BeingWritten::kNo; }

ReplacementFile::ReplacementFile(std::filesystem::path target, std::filesystem::path temporary,
                                 std::unique_ptr<Handle> handle)
    : target_(std::move(target)), temporary_(std::move(temporary)), handle_(std::move(handle)) {}

std::unique_ptr<ReplacementFile> ReplacementFile::Create(const std::filesystem::path& target,
                                                         std::string* error, unsigned) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temporary = TemporaryName(target);
    // CREATE_NEW never opens an existing file. Sharing for reading only keeps other opens from
    // writing or deleting it while it is open, which StillBeingWritten relies on. The mode
    // argument is ignored here.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      auto handle = std::make_unique<Handle>();
      handle->file = file;
      return std::unique_ptr<ReplacementFile>(
          new ReplacementFile(target, std::move(temporary), std::move(handle)));
    }
    // Only a name clash retries, up to eight times; any other error ends Create.
    if (GetLastError() != ERROR_FILE_EXISTS) {
      *error = Failure("cannot create", temporary, GetLastError());
      return nullptr;
    }
  }
  *error = "no free temporary name beside " + common::Narrow(target.wstring());
  return nullptr;
}

ReplacementFile::~ReplacementFile() {
  if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
  // Closed first: the handle does not share deletion, so deleting the file while it is open would
  // fail.
  if (!committed_) DeleteFileW(temporary_.c_str());
}

bool ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a DWORD length, so bytes go in pieces of at most 1 GiB. A write of zero
    // bytes ends the loop as a failure rather than spinning.
    const DWORD piece = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_->file, bytes.data(), piece, &written, nullptr) || written == 0)
      return false;
    bytes = bytes.subspan(written);
    written_ += written;
  }
  return true;
}

void ReplacementFile::FlushSoFar() const { FlushFileBuffers(handle_->file); }

bool ReplacementFile::Commit(std::string* error, const std::filesystem::path& aside) {
  if (!FlushFileBuffers(handle_->file)) {
    *error = Failure("cannot flush", temporary_, GetLastError());
    return false;
  }
  // Must be closed before the move, since the handle does not share deletion with the rename.
  CloseHandle(handle_->file);
  handle_->file = INVALID_HANDLE_VALUE;
  constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(temporary_.c_str(), target_.c_str(), kReplace)) {
    committed_ = true;
    return true;
  }
  const DWORD replaceError = GetLastError();
  // Without an `aside` path, or when the refusal is not about the target being in use, nothing is
  // committed and the destructor deletes the temporary file.
  if (!InUse(replaceError) || aside.empty()) {
    *error = Failure("cannot replace", target_, replaceError);
    return false;
  }
  // A running executable cannot be replaced, but it can be renamed: it goes aside, and its
  // name takes the new content, which the next start runs.
  DeleteFileW(aside.c_str());
  // MOVEFILE_REPLACE_EXISTING also overwrites an earlier aside copy that the unchecked DeleteFileW
  // left behind.
  if (!MoveFileExW(target_.c_str(), aside.c_str(), kReplace)) {
    *error = Failure("cannot move aside", target_, GetLastError());
    return false;
  }
  // No replace flag: the target's name was just freed.
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD placeError = GetLastError();
    // Puts the old file back under its name, so when this move succeeds the target is left as it
    // was.
    MoveFileExW(aside.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
    *error = Failure("cannot put in place", target_, placeError);
    return false;
  }
  committed_ = true;
  takesEffectLater_ = true;
  // Gone at the next restart where the system lets us (it takes an administrator), else at
  // the next update.
  MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return true;
}

}  // namespace Molt
