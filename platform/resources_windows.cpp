// SPDX-License-Identifier: GPL-3.0-or-later
// Before the Windows headers, which make FindResource a macro.
#include "platform/resources.h"

// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "common/wide.h"

// The platform's own FindResource, not the Windows macro of that name.
#undef FindResource

namespace platform {
namespace {

constexpr wchar_t kType[] = L"DATA";
constexpr wchar_t kUnpackFolder[] = L"933bd016-0397-42c9-b3e0-eaa7900ef53e";

std::optional<std::string_view> Bytes(const std::wstring& name) {
  HRSRC found = FindResourceW(nullptr, name.c_str(), kType);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

}  // namespace

std::optional<Resource> FindResource(std::string_view name) {
  std::optional<std::string_view> bytes = Bytes(common::Wide(name));
  if (!bytes) return std::nullopt;
  std::string_view digest = Bytes(common::Wide(name) + L"_SHA256").value_or(std::string_view());
  return Resource{reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), digest};
}

std::string ProgramFileName(std::string_view name) { return std::string(name) + ".exe"; }

void ReleaseResourcePages(const unsigned char* data, size_t size) {
  // Unlocking pages that were never locked takes them out of the working set; they come
  // back from the executable when read again.
  VirtualUnlock(const_cast<unsigned char*>(data), size);
}

std::filesystem::path UnpackFolder() {
  wchar_t* programData = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData)))
    base = programData;
  CoTaskMemFree(programData);
  if (base.empty()) base = L"C:\\ProgramData";
  return base / kUnpackFolder;
}

}  // namespace platform
