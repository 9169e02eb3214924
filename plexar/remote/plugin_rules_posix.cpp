// SPDX-License-Identifier: GPL-3.0-or-later
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "plexar/remote/plugin_rules.h"

namespace plexar::remote {

namespace {

namespace fs = std::filesystem;

// Read and run: the system's own folders (with /usr/lib/vst* and /usr/local/lib/vst*), the
// font caches, what GL drivers and X clients read, and of /proc only the process itself and
// what libraries ask about the machine.
const char* const kSystemReadable[] = {
    "/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/opt", "/var/cache/fontconfig",
    "/var/lib/dbus/machine-id", "/tmp/.X11-unix", "/proc/self", "/proc/cpuinfo", "/proc/meminfo",
    "/proc/stat", "/sys/devices", "/sys/dev", "/sys/bus", "/dev/urandom", "/dev/random", "/dev/zero"};
// Read and written: the GPU's devices, which GL drivers open for both.
const char* const kDevices[] = {"/dev/dri"};
// The plug-in folders of the home; the others are among the system's.
const char* const kHomePluginFolders[] = {".vst", ".vst3", ".lxvst"};
constexpr char kUnnamed[] = "unnamed";

// Without "." and "..", and without a separator at the end.
fs::path Clean(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  return clean.has_filename() || clean == clean.root_path() ? clean : clean.parent_path();
}

// Whether `inner` is `outer` or lies beneath it, by their names alone.
bool Within(const fs::path& inner, const fs::path& outer) {
  const fs::path in = Clean(inner), out = Clean(outer);
  auto [o, i] = std::mismatch(out.begin(), out.end(), in.begin(), in.end());
  return o == out.end();
}

bool IsHomePluginFolder(const fs::path& name) {
  return std::any_of(std::begin(kHomePluginFolders), std::end(kHomePluginFolders),
                     [&](const char* folder) { return name == folder; });
}

// Why granting `folder` would hand over what a plug-in must not touch; empty when it would
// not. The home as a whole and Tessary's own folders (the credentials, the programs it
// unpacks, other plug-ins' state) are never granted; hidden folders of the home, where
// programs keep their settings and keys, only when the user names them.
std::string Exposure(const fs::path& folder, const UserPlaces& places, bool named) {
  if (!folder.is_absolute()) return "not an absolute path";
  if (Within(places.home, folder)) return "it holds the whole home folder";
  for (const fs::path& own : {places.configHome / "tessary", places.dataHome / "tessary"}) {
    if (Within(own, folder) || Within(folder, own)) return "it holds Tessary's own files";
  }
  if (named || !Within(folder, places.home)) return {};
  const fs::path first = *Clean(folder).lexically_relative(Clean(places.home)).begin();
  if (first.string().starts_with(".") && !IsHomePluginFolder(first)) {
    return "it is among the home's hidden folders";
  }
  return {};
}

// The plug-in's own file or VST 3 bundle: a file inside a bundle stands for the bundle.
fs::path PluginItself(const fs::path& plugin) {
  fs::path path;
  for (const fs::path& part : Clean(plugin)) {
    path /= part;
    if (part.extension() == ".vst3") return path;
  }
  return Clean(plugin);
}

void AddPlugin(const fs::path& plugin, const UserPlaces& places, PluginRules& rules) {
  if (plugin.empty()) return;
  const fs::path itself = PluginItself(plugin);
  if (std::string why = Exposure(itself, places, true); !why.empty()) {
    return rules.refused.push_back(itself.string() + " (the plug-in): " + why);
  }
  rules.readable.push_back(itself.string());
  // Neighbours of a plug-in are often its own libraries and data; a plug-in placed where the
  // user's own files are gets itself alone.
  const fs::path folder = itself.parent_path();
  if (std::string why = Exposure(folder, places, false); why.empty()) {
    rules.readable.push_back(folder.string());
  } else {
    rules.refused.push_back(folder.string() + " (the plug-in's folder): " + why);
  }
}

void AddGrants(const std::vector<fs::path>& grants, const UserPlaces& places,
               std::vector<std::string>& to, std::vector<std::string>& refused) {
  for (const fs::path& folder : grants) {
    if (std::string why = Exposure(folder, places, true); why.empty()) {
      to.push_back(Clean(folder).string());
    } else {
      refused.push_back(folder.string() + " (granted): " + why);
    }
  }
}

// TMPDIR, or /tmp when that would expose the user's files.
fs::path Temporary(const UserPlaces& places, PluginRules& rules) {
  std::vector<fs::path> candidates = {places.temporary};
  if (places.temporary != "/tmp") candidates.emplace_back("/tmp");
  for (const fs::path& folder : candidates) {
    const std::string why = Exposure(folder, places, false);
    if (why.empty()) return Clean(folder);
    rules.refused.push_back(folder.string() + " (the temporary folder): " + why);
  }
  return {};
}

void AddStateFolder(const fs::path& plugin, const UserPlaces& places, PluginRules& rules) {
  fs::path name = plugin.empty() ? fs::path() : PluginItself(plugin).filename();
  if (name.empty() || name == "." || name == "..") name = kUnnamed;
  rules.stateFolder = places.dataHome / "tessary" / "plugins" / name;
  rules.writable.push_back(rules.stateFolder.string());
  const fs::path& state = rules.stateFolder;
  rules.environment = {{"HOME", state.string()},
                       {"XDG_CONFIG_HOME", (state / ".config").string()},
                       {"XDG_DATA_HOME", (state / ".local" / "share").string()},
                       {"XDG_STATE_HOME", (state / ".local" / "state").string()},
                       {"XDG_CACHE_HOME", (state / ".cache").string()}};
}

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? Clean(path) : Clean(resolved);
}

// An absolute folder from `name`, else `fallback`; relative values count as unset.
fs::path Folder(const char* name, const fs::path& fallback) {
  const char* value = std::getenv(name);
  return Resolved(value && value[0] == '/' ? fs::path(value) : fallback);
}

std::vector<fs::path> Grants(const char* name, const fs::path& home) {
  std::vector<fs::path> folders;
  const char* value = std::getenv(name);
  const std::string list = value ? value : "";
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "~" || entry.starts_with("~/")) entry = home.string() + entry.substr(1);
    folders.push_back(entry.starts_with("/") ? Resolved(entry) : fs::path(entry));
  }
  return folders;
}

fs::path UserHome() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return Resolved(home);
  const passwd* user = getpwuid(getuid());
  return Resolved(user && user->pw_dir ? user->pw_dir : "/");
}

}  // namespace

UserPlaces UserPlacesFromEnvironment() {
  UserPlaces places;
  places.home = UserHome();
  places.configHome = Folder("XDG_CONFIG_HOME", places.home / ".config");
  places.dataHome = Folder("XDG_DATA_HOME", places.home / ".local" / "share");
  places.temporary = Folder("TMPDIR", "/tmp");
  // Without it X clients look in their home, which will be the state folder.
  const char* xauthority = std::getenv("XAUTHORITY");
  const fs::path xfile = xauthority && *xauthority ? fs::path(xauthority) : places.home / ".Xauthority";
  std::error_code error;
  if (fs::is_regular_file(xfile, error)) places.xauthority = Resolved(xfile);
  places.readGrants = Grants(kPluginReadVariable, places.home);
  places.writeGrants = Grants(kPluginWriteVariable, places.home);
  return places;
}

PluginRules RulesForPlugin(const fs::path& plugin, const UserPlaces& places) {
  PluginRules rules;
  for (const char* path : kSystemReadable) rules.readable.emplace_back(path);
  for (const char* path : kDevices) rules.writable.emplace_back(path);
  for (const char* folder : kHomePluginFolders) rules.readable.push_back((places.home / folder).string());
  AddPlugin(plugin, places, rules);
  if (!places.xauthority.empty()) rules.readable.push_back(places.xauthority.string());
  AddGrants(places.readGrants, places, rules.readable, rules.refused);
  AddGrants(places.writeGrants, places, rules.writable, rules.refused);
  AddStateFolder(plugin, places, rules);
  if (const fs::path temporary = Temporary(places, rules); !temporary.empty()) {
    rules.writable.push_back(temporary.string());
    rules.environment.emplace_back("TMPDIR", temporary.string());
  }
  if (!places.xauthority.empty()) rules.environment.emplace_back("XAUTHORITY", places.xauthority.string());
  return rules;
}

}  // namespace plexar::remote
