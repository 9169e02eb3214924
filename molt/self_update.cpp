// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/self_update.h"

#include <cstdlib>

#include "common/debug.h"
#include "common/path_text.h"
#include "molt/file_filter.h"
#include "molt/hash_cache.h"
#include "molt/list_signature.h"
#include "molt/molter.h"
#include "molt/release_number.h"
#include "molt/this_program.h"

#ifndef TESSARY_UPDATE_URL
// An empty default means no build-time endpoint, so ConfiguredEndpoint yields nothing unless the
// variable is set.
#define TESSARY_UPDATE_URL ""
#endif
#ifndef TESSARY_UPDATE_KEY
#define TESSARY_UPDATE_KEY ""
#endif

namespace Molt {

// A non-empty TESSARY_UPDATE_URL variable wins over the built-in endpoint; an empty one counts as
// unset.
std::optional<std::string> ConfiguredEndpoint() {
  const char* variable = std::getenv("TESSARY_UPDATE_URL");
  if (variable != nullptr && *variable != '\0') return std::string(variable);
  if (*TESSARY_UPDATE_URL != '\0') return std::string(TESSARY_UPDATE_URL);
  return std::nullopt;
}

// Nothing means no update was tried: no endpoint, a debugger attached, no executable path or an
// unreadable built-in key. Otherwise it returns Molter::Run's result over the executable's folder.
std::optional<int> UpdateAtStart() {
  const auto endpoint = ConfiguredEndpoint();
  if (!endpoint || UnderDebugger()) return std::nullopt;
  const std::filesystem::path executable = RunningExecutable();
  if (executable.empty()) return std::nullopt;
  Bytes key;
  if (*TESSARY_UPDATE_KEY != '\0') {
    auto read = ReadPublicKey(TESSARY_UPDATE_KEY);
    // A key that cannot be read must not turn checking off.
    if (!read) {
      common::DebugLine("update: the built-in key is unreadable");
      return std::nullopt;
    }
    key = std::move(*read);
  }
  Molter molter(executable.parent_path(), {}, *endpoint, std::move(key));
  molter.hashStore = DefaultHashStore();
  // The record's name comes from the key, so it is set only when there is a key.
  if (!molter.publicKey.empty()) molter.releaseRecord = DefaultReleaseRecord(molter.publicKey);
  // Built from the executable's file name alone, escaped before it becomes a pattern.
  const FileFilter filter({EscapeForPattern(common::Utf8FromPath(executable.filename()))}, true);
  const int result = molter.Run(&filter);
  // Appended piece by piece: GCC 12 mistakes a chain of + for overlapping copies.
  std::string line = "update: result ";
  line += std::to_string(result);
  line += ", ";
  line += std::to_string(molter.received);
  line += " bytes received";
  common::DebugLine(line);
  return result;
}

}  // namespace Molt
