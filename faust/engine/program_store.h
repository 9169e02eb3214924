// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled programs on disk, one file per key, so that a later run or a restarted engine host
// skips the compile. Entries are checked when read: a damaged one is removed, never used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace faust_engine {

struct StoredProgram {
  std::string name;     // the program's name
  std::string shaKey;   // libfaust's key of the code, which the class id comes from
  std::string machine;  // the factory as libfaust writes it out
};

class ProgramStore {
 public:
  /// Entries live in `folder` (made when missing); together they stay within `maxBytes`.
  ProgramStore(std::filesystem::path folder, uintmax_t maxBytes);

  /// The entry under `key`; none when there is none or it is damaged (it is then removed).
  /// A hit counts as a use, so the entries used least recently go first.
  std::optional<StoredProgram> Read(const std::string& key) const;

  /// Replaces the entry under `key` whole (a reader sees the old entry or the new one), then
  /// removes the oldest entries beyond the size bound. False when it could not be written.
  bool Write(const std::string& key, const StoredProgram& program) const;

  /// The entry file of `key`.
  std::filesystem::path EntryPath(const std::string& key) const;

 private:
  void Evict() const;

  std::filesystem::path folder_;
  uintmax_t maxBytes_;
};

}  // namespace faust_engine
