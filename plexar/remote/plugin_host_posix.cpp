// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/debug.h"
#include "plexar/remote/confine.h"
#include "plexar/remote/plugin_host.h"
#include "plexar/remote/plugin_rules.h"

namespace plexar::remote {

namespace {

namespace fs = std::filesystem;

fs::path NamedPlugin() {
  const char* named = std::getenv(kHostPluginVariable);
  if (!named || !*named) {
    common::DebugLine("Host: no plug-in named; only the common rules apply");
    return {};
  }
  std::error_code error;
  fs::path plugin = fs::weakly_canonical(fs::absolute(named, error), error);
  return error ? fs::absolute(named, error).lexically_normal() : plugin;
}

// Makes the folder and the XDG folders in it, as a plug-in would find them at home, and
// works there.
void EnterStateFolder(const PluginRules& rules) {
  std::error_code error;
  for (const auto& [name, value] : rules.environment) {
    if (name == "HOME" || name.starts_with("XDG_")) fs::create_directories(value, error);
    if (error) return common::DebugLine("Host: no state folder " + value + ": " + error.message());
  }
  fs::permissions(rules.stateFolder, fs::perms::owner_all, error);
  // Relative paths of the plug-in's land there too, not in the folder Tessary was started in.
  if (chdir(rules.stateFolder.c_str()) != 0) (void)!chdir("/");
}

// The program and the module this code runs from, so that a report of a crash can name the
// functions in them.
void AddOwnFiles(std::vector<std::string>& readable) {
  std::error_code error;
  if (fs::path program = fs::read_symlink("/proc/self/exe", error); !error) readable.push_back(program);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ConfinePluginHost), &info) && info.dli_fname) {
    readable.emplace_back(info.dli_fname);
  }
}

}  // namespace

void ConfinePluginHost() {
  PluginRules rules = RulesForPlugin(NamedPlugin(), UserPlacesFromEnvironment());
  for (const std::string& why : rules.refused) common::DebugLine("Host: not granted: " + why);
  EnterStateFolder(rules);
  for (const auto& [name, value] : rules.environment) setenv(name.c_str(), value.c_str(), 1);
  AddOwnFiles(rules.readable);
  Confinement confinement;
  confinement.readable = std::move(rules.readable);
  confinement.writable = std::move(rules.writable);
  Confine(confinement);
}

}  // namespace plexar::remote
