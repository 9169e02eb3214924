// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/engine/program_cache.h"

#include <faust/dsp/libfaust.h>
#include <faust/dsp/llvm-dsp.h>
#include <link.h>

#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "faust/engine/engine_state.h"
#include "faust/engine/program_store.h"

namespace faust_engine {

namespace {

// A few rack entries' worth: a program holds its compiled code, a few hundred KiB.
constexpr size_t kProgramsInMemory = 16;
// The bound handed to every ProgramStore: 64 << 20 bytes is 64 MiB of entry files together, beyond
// which the oldest go.
constexpr uintmax_t kBytesOnDisk = uintmax_t{64} << 20;

// What ModuleBuildId passes through dl_iterate_phdr: the load address to match, and the build id
// bytes it fills in.
struct BuildId {
  const void* base;
  std::string id;
};

// The GNU build id of this module: it changes with every build that changes the engine.
std::string ModuleBuildId() {
  Dl_info info{};
  // The address of a function of this module tells dladdr which loaded object to report; when it
  // fails the id is empty and EngineBuild falls back to the file name.
  if (dladdr(reinterpret_cast<void*>(&ModuleBuildId), &info) == 0) return {};
  BuildId found{info.dli_fbase, {}};
  // An object is this module when one of its PT_LOAD segments starts at file offset 0 and is
  // mapped at the base dladdr gave; returning 1 stops the walk, either with the id found or after
  // this module turned out to have none.
  dl_iterate_phdr([](dl_phdr_info* object, size_t, void* data) {
    auto* wanted = static_cast<BuildId*>(data);
    bool ours = false;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
      const ElfW(Phdr)& segment = object->dlpi_phdr[i];
      if (segment.p_type == PT_LOAD && segment.p_offset == 0 &&
          reinterpret_cast<const void*>(object->dlpi_addr + segment.p_vaddr) == wanted->base) {
        ours = true;
      }
    }
    for (int i = 0; ours && i < object->dlpi_phnum; ++i) {
      const ElfW(Phdr)& segment = object->dlpi_phdr[i];
      if (segment.p_type != PT_NOTE) continue;
      const char* at = reinterpret_cast<const char*>(object->dlpi_addr + segment.p_vaddr);
      const char* end = at + segment.p_memsz;
      while (at + sizeof(ElfW(Nhdr)) <= end) {
        ElfW(Nhdr) note;
        std::memcpy(&note, at, sizeof note);
        const char* name = at + sizeof note;
        // Note names and descriptors are padded to four bytes: a name size of 4 leaves desc at
        // name + 4, a size of 5 at name + 8.
        const char* desc = name + ((note.n_namesz + 3) & ~3u);
        // A note whose descriptor would run past the segment is not read.
        if (note.n_type == NT_GNU_BUILD_ID && desc + note.n_descsz <= end) {
          wanted->id.assign(desc, note.n_descsz);
          return 1;
        }
        at = desc + ((note.n_descsz + 3) & ~3u);
      }
    }
    return ours ? 1 : 0;
  }, &found);
  return found.id;
}

// Without a build id, the module file's name stands in, with libfaust's version as always.
const std::string& EngineBuild() {
  static const std::string build = [] {
    std::string id = ModuleBuildId();
    // The build id is raw bytes, so it is hashed into text; libfaust's version comes first, so a
    // new libfaust also changes every key.
    return std::string(getCLibFaustVersion()) + "\n" + (id.empty() ? ModuleFile() : generateSHA1(id));
  }();
  return build;
}

// The name's length keeps name and code apart even when the name holds a newline: name "a\nb" with
// code "c" and name "a" with code "b\nc" give "3:a\nb\nc" and "1:a\nb\nc".
std::string CacheKey(const std::string& code, const std::string& name) {
  return generateSHA1(EngineBuild() + "\n" + CompileOptions() + "\n" + std::to_string(name.size()) +
                      ":" + name + "\n" + code);
}

// The programs used last, newest first.
class RecentPrograms {
 public:
  std::shared_ptr<const Program> Find(const std::string& key) {
    std::lock_guard guard(lock_);
    for (auto at = programs_.begin(); at != programs_.end(); ++at) {
      if (at->first != key) continue;
      // A hit moves to the front without copying, so the back is always the entry used least
      // recently, the one Add drops.
      programs_.splice(programs_.begin(), programs_, at);
      return programs_.front().second;
    }
    return nullptr;
  }
  void Add(const std::string& key, std::shared_ptr<const Program> program) {
    // Declared before the guard, so it is destroyed after the lock is released: a dropped
    // program's destructor runs unlocked.
    std::shared_ptr<const Program> dropped;  // released outside the lock
    std::lock_guard guard(lock_);
    // A key already listed is not looked for; a second entry goes in front and Find returns that
    // one.
    programs_.emplace_front(key, std::move(program));
    if (programs_.size() > kProgramsInMemory) {
      dropped = std::move(programs_.back().second);
      programs_.pop_back();
    }
  }

 private:
  std::mutex lock_;
  std::list<std::pair<std::string, std::shared_ptr<const Program>>> programs_;
};

RecentPrograms& Recent() {
  static RecentPrograms recent;
  return recent;
}

struct ProgramsFolder {
  std::mutex lock;
  std::filesystem::path path;
};

ProgramsFolder& Folder() {
  static ProgramsFolder folder;
  return folder;
}

// The path is copied under the lock, as SetProgramsFolder may change it meanwhile; each call makes
// a new store, whose constructor creates the folder when missing.
ProgramStore Store() {
  ProgramsFolder& folder = Folder();
  std::lock_guard guard(folder.lock);
  return ProgramStore(folder.path, kBytesOnDisk);
}

}  // namespace

void SetProgramsFolder(const std::filesystem::path& folder) {
  ProgramsFolder& programs = Folder();
  std::lock_guard guard(programs.lock);
  programs.path = folder;
}

std::shared_ptr<const Program> CompileCached(const std::string& code, const std::string& name,
                                             std::string* error) {
  const std::string key = CacheKey(code, name);
  // Memory first, then disk, then a real compile; each later step is only reached when the earlier
  // one has nothing.
  if (auto program = Recent().Find(key)) return program;
  const ProgramStore store = Store();
  if (std::optional<StoredProgram> stored = store.Read(key)) {
    std::string ignored;
    // An entry that reads but does not load falls through to a compile, its error dropped; the
    // Write below then replaces it.
    if (auto program = LoadProgram(stored->machine, stored->name, stored->shaKey, &ignored)) {
      Recent().Add(key, program);
      return program;
    }
  }
  // No code folder is passed, so imports resolve in the library folder only.
  auto program = CompileProgram(code, name, error);
  if (!program) return nullptr;
  // Kept in memory before the disk write, so a failed MachineCode or Write still leaves later
  // calls a hit.
  Recent().Add(key, program);
  std::string machine = MachineCode(*program);
  // Empty machine code is not stored; Parse would refuse it anyway.
  if (!machine.empty()) store.Write(key, {program->name, program->shaKey, std::move(machine)});
  return program;
}

}  // namespace faust_engine
