// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/resources.h"

namespace platform {
namespace {

// A function-local static exists before the first registration, since registrations run in other
// files' static constructors in no set order; std::less<> lets find take a string_view without
// building a string.
std::map<std::string, Resource, std::less<>>& Table() {
  static std::map<std::string, Resource, std::less<>> table;
  return table;
}

}  // namespace

ResourceRegistration::ResourceRegistration(std::string_view name, const unsigned char* begin,
                                           const unsigned char* end, std::string_view sha256) {
  // A second registration of a name replaces the first. The bytes are not copied, so begin and end
  // must stay valid for the process.
  Table()[std::string(name)] = Resource{begin, size_t(end - begin), sha256};
}

void ReleaseResourcePages(const unsigned char* data, size_t size) {
  // With 4096-byte pages, data at 0x1100 of size 0x3000 gives begin 0x2000 and end 0x4000 (0x4100
  // rounded down); the masks rely on the page size being a power of two.
  auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  // Only whole pages inside the blob: its neighbours in the executable are not ours to drop.
  uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
  uintptr_t end = (uintptr_t(data) + size) & ~(page - 1);
  // A blob that covers no whole page releases nothing.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

std::filesystem::path UnpackFolder() {
  std::filesystem::path base;
  // An empty XDG_DATA_HOME counts as unset; with no HOME either, /tmp/.local/share is the base.
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / "tessary" / "933bd016-0397-42c9-b3e0-eaa7900ef53e";
}

std::string ProgramFileName(std::string_view name) { return std::string(name); }

std::optional<Resource> FindResource(std::string_view name) {
  auto found = Table().find(name);
  if (found == Table().end()) return std::nullopt;
  // Returns a copy of the record: pointers and size, not the bytes.
  return found->second;
}

}  // namespace platform
