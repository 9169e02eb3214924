// SPDX-License-Identifier: GPL-3.0-or-later
// Before the Windows headers, which make ReplaceFile a macro.
#include "platform/replace_file.h"

#include <windows.h>

#include <algorithm>

#include "common/wide.h"
#include "platform/random_id.h"

// The platform's own ReplaceFile, not the Windows macro of that name.
#undef ReplaceFile

namespace platform {
namespace {

constexpr size_t kPiece = size_t(8) << 20;

// Each WriteFile call is capped at 1 << 30 bytes so its length fits a DWORD; a call that writes
// nothing counts as failure, so the loop cannot spin forever.
bool WriteAll(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    DWORD chunk = DWORD(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

// The unnamed bool is `executable`, unused here.
bool ReplaceFile(const std::filesystem::path& target, std::span<const unsigned char> bytes, bool,
                 const WriteProgress& progress, std::string* error) {
  std::filesystem::path temporary = target;
  // The random part keeps concurrent writers apart; CREATE_NEW fails rather than open an existing
  // file, and share mode 0 keeps others out while it is written.
  temporary += L"." + common::Wide(RandomHex(4)) + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Formats the message from the given code and returns false, so a caller can return its result
  // directly.
  auto fail = [&](DWORD code) {
    if (error)
      *error = "cannot write " + common::Narrow(target.wstring()) + ": " + common::ErrorText(code);
    return false;
  };
  if (file == INVALID_HANDLE_VALUE) return fail(GetLastError());
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    size_t piece = std::min(kPiece, bytes.size() - done);
    ok = WriteAll(file, bytes.data() + done, piece);
    done += piece;
    if (ok && progress && !progress(done)) {
      ok = false;
      // Lets the read of the last error below report cancellation when progress gives up.
      SetLastError(ERROR_CANCELLED);
    }
  }
  // Taken at once, before FlushFileBuffers and CloseHandle change the last error; the flush's own
  // code is used only when nothing failed before it.
  DWORD code = ok ? 0 : GetLastError();
  ok = ok && FlushFileBuffers(file);
  if (!ok && !code) code = GetLastError();
  // Closed before the move, whether or not the writes succeeded.
  CloseHandle(file);
  // A running program's file cannot be replaced: it stays, and the new bytes go.
  if (ok && !MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = GetLastError();
  }
  if (!ok) {
    // Removes the temporary file on any failure, including a failed move.
    DeleteFileW(temporary.c_str());
    return fail(code);
  }
  return true;
}

}  // namespace platform
