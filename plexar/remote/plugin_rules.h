// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in host may touch of the files: the system's folders, its plug-in and the usual
// plug-in folders to read; a state folder of its own, which becomes its home, and the
// temporary folder to write; what the user grants by name. Nothing else of the user's home:
// not Tessary's credentials, not start-up files, not other programs' settings.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plexar::remote {

/// Names the plug-in file a host serves; Tessary sets it for each plug-in host it starts.
inline constexpr char kHostPluginVariable[] = "TESSARY_HOST_PLUGIN";
/// The user's grants: folders, separated by ':', that every plug-in may read, and that it
/// may also write.
inline constexpr char kPluginReadVariable[] = "TESSARY_PLUGIN_READ";
inline constexpr char kPluginWriteVariable[] = "TESSARY_PLUGIN_WRITE";

/// The user's places the rules are made from; absolute, with links resolved.
struct UserPlaces {
  std::filesystem::path home;
  std::filesystem::path configHome;  // Tessary's credentials are in its "tessary" folder
  std::filesystem::path dataHome;    // so are its unpacked programs and the state folders
  std::filesystem::path temporary;
  std::filesystem::path xauthority;  // empty when there is none
  std::vector<std::filesystem::path> readGrants, writeGrants;
};

/// From HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR, XAUTHORITY and the two grant variables.
UserPlaces UserPlacesFromEnvironment();

struct PluginRules {
  std::filesystem::path stateFolder;
  std::vector<std::string> readable, writable;
  /// Set in the host before its plug-in loads: the state folder as home and XDG folders.
  std::vector<std::pair<std::string, std::string>> environment;
  /// What was not granted, and why; for TESSARY_DEBUG.
  std::vector<std::string> refused;
};

/// The rules for a host of `plugin`, an absolute path with links resolved (a file, a VST 3
/// bundle or a file inside one); empty when the host was not told its plug-in, which then
/// gets the common part only.
PluginRules RulesForPlugin(const std::filesystem::path& plugin, const UserPlaces& places);

}  // namespace plexar::remote
