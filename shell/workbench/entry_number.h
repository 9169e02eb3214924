// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers typed to /faust, /vst and /source, read one way, and the red line each bad one
// gets: a command never passes over a number it cannot use in silence.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How the replies name one of the workbench's lists.
struct EntryNames {
  std::string_view one;      ///< "VST", as in "VST #2"
  std::string_view many;     ///< "entries", as in "entries are numbered from 1"
  std::string_view listing;  ///< the list's own message for a number past its end
};

inline constexpr EntryNames kSnippetNames{"Faust", "snippets", "Invalid index. Use /faust list to see available files"};
inline constexpr EntryNames kRackNames{"VST", "entries", "Invalid index. Use /vst list to see available files"};
inline constexpr EntryNames kSourceNames{"source", "sources", "Invalid index. Use /source list to see available sources"};

/// The position `word` names among `count`, or nothing after one red line that says why.
/// Called on the prompt's thread; `count` is read by the caller, under the lock when it must.
std::optional<size_t> EntryPosition(const std::string& word, size_t count, const EntryNames& names);

/// True when `words` holds an argument for each of `names` after the command and its
/// subcommand; otherwise one red line names the first one missing ("No source number given.").
bool ArgumentsGiven(const std::vector<std::string>& words, std::initializer_list<std::string_view> names);

/// The red line for a missing argument that belongs to another: "No value given for gain."
void SayMissing(std::string_view what, std::string_view of);
