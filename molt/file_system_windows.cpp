// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <windows.h>

#include <algorithm>

#include "common/wide.h"
#include "molt/file_system.h"

namespace Molt {
namespace {

std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW gives 0 on failure or a larger required size when the buffer is short; in either
  // case the current folder is used.
  return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : L".\\";
}

}  // namespace

int OpenTemporaryFile() {
  wchar_t name[MAX_PATH];
  if (!GetTempFileNameW(TemporaryFolder().c_str(), L"mlt", 0, name)) return -1;
  // GetTempFileNameW made the file to take the name; it is opened again to go on close.
  const int fd =
      _wopen(name, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  // The reserved file that could not be opened is removed so that nothing is left behind.
  if (fd < 0) DeleteFileW(name);
  return fd;
}

std::filesystem::path NewTemporaryPath(const char* prefix) {
  wchar_t name[MAX_PATH];
  if (!GetTempFileNameW(TemporaryFolder().c_str(), common::Wide(prefix).c_str(), 0, name))
    return {};
  return name;
}

bool WriteToDescriptor(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // _write takes an unsigned count, so each call is capped at 1 GiB; short writes loop on the
    // rest, and zero or negative ends with false.
    const int n = _write(fd, bytes.data(), unsigned(std::min<std::size_t>(bytes.size(), 1 << 30)));
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool Rewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }

void CloseDescriptor(int fd) { _close(fd); }

std::optional<FileStamp> StampOfFile(const std::filesystem::path& file) {
  // Only attributes are requested and every sharing mode is allowed, so a file held open elsewhere
  // can still be stamped.
  HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO times;
  const bool read = GetFileInformationByHandle(handle, &information) &&
                    GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
  CloseHandle(handle);
  // The handle is already closed, so every path out leaves it closed; directories give nothing.
  if (!read || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  FileStamp stamp;
  stamp.device = information.dwVolumeSerialNumber;
  // The 64-bit file index is put together from its two halves, as the size is below.
  stamp.inode = (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
  stamp.size = (unsigned long long)information.nFileSizeHigh << 32 | information.nFileSizeLow;
  // Windows counts in 100 ns steps.
  stamp.modified = times.LastWriteTime.QuadPart * 100;
  stamp.changed = times.ChangeTime.QuadPart * 100;
  return stamp;
}

bool FolderWritable(const std::filesystem::path& folder) {
  // Rights on Windows come from access lists too: only trying tells.
  std::filesystem::path probe =
      folder / (L".molt-" + std::to_wstring(GetCurrentProcessId()) + L".probe");
  // CREATE_NEW with delete-on-close leaves nothing behind once the handle closes.
  HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // A probe file already there shows that files could be made in the folder, so it counts as
  // writable; any other failure counts as not.
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(handle);
  return true;
}

}  // namespace Molt
