// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// A blob built into the executable: on Linux linked in and registered before main runs, on
/// Windows a resource of type "DATA" (with its digest as the resource NAME_SHA256).
struct Resource {
  const unsigned char* data;
  size_t size;
  std::string_view sha256;  // hexadecimal digest of the bytes, computed by the build
};

/// The blob of that name, or nothing when the build did not include it.
std::optional<Resource> FindResource(std::string_view name);

/// Lets go of the pages of `data` (part of a resource) that this process has read: they stay
/// in the page cache and come back from the executable when read again.
void ReleaseResourcePages(const unsigned char* data, size_t size);

/// Where blobs are unpacked to run from: $XDG_DATA_HOME (or ~/.local/share)/tessary/<fixed id>
/// on Linux, ProgramData\<fixed id> on Windows.
std::filesystem::path UnpackFolder();

/// The file name of a program called `name`: the name itself on Linux, with ".exe" on Windows.
std::string ProgramFileName(std::string_view name);

/// Linux: made by the build's generated code, one per blob, before main runs.
struct ResourceRegistration {
  ResourceRegistration(std::string_view name, const unsigned char* begin, const unsigned char* end,
                       std::string_view sha256);
};

}  // namespace platform
