// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/user_folders.h"

namespace platform {

std::filesystem::path CacheFolder() {
  wchar_t* local = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) folder = local;
  CoTaskMemFree(local);
  return folder.empty() ? folder : folder / L"Tessary";
}

// Windows keeps no separate place for state: the local application data stands for both.
std::filesystem::path StateFolder() { return CacheFolder(); }

}  // namespace platform
