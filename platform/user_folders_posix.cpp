// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "platform/user_folders.h"

namespace platform {
namespace {

// "$VARIABLE/tessary" when it names an absolute folder, else "~/FALLBACK/tessary"; relative
// values are ignored, as the XDG rules say.
std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
  if (const char* own = std::getenv(variable); own && *own == '/') return std::filesystem::path(own) / "tessary";
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / fallback / "tessary";
  }
  return {};
}

}  // namespace

std::filesystem::path CacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace platform
