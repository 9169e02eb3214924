// SPDX-License-Identifier: GPL-3.0-or-later
#include "faust/engine/program_store.h"

#include <faust/dsp/libfaust.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

namespace faust_engine {

namespace fs = std::filesystem;

namespace {

// Raised whenever the layout changes, so an older layout reads as damaged.
constexpr char kMagic[] = "tessary-faust-program 1";
// Temporaries, named key + ".tmp-" + suffix, share the folder with these entries.
constexpr char kEntryExtension[] = ".program";
// The header is one short line; anything longer is not an entry.
constexpr size_t kMaxHeader = 200;

// Three decimal lengths: a 3-byte name, a 40-byte key and 1000 bytes of machine code give "3 40
// 1000".
std::string Sizes(const StoredProgram& p) {
  return std::to_string(p.name.size()) + " " + std::to_string(p.shaKey.size()) + " " +
         std::to_string(p.machine.size());
}

// Covers the key too, so an entry copied under another key is refused.
std::string Digest(const std::string& key, const std::string& sizes, const std::string& body) {
  return generateSHA1(key + "\n" + sizes + "\n" + body);
}

// Empty on a size error, a file over `limit` or a short read; Parse refuses empty text, as it has
// no newline.
std::string ReadWhole(const fs::path& path, uintmax_t limit) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error || size > limit) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return {};
  return text;
}

std::optional<StoredProgram> Parse(const std::string& key, const std::string& text) {
  // The magic text holds a space, so it is read back as two words, magic and version, before the
  // digest and the three sizes.
  const size_t end = text.find('\n');
  if (end == std::string::npos || end > kMaxHeader) return std::nullopt;
  std::istringstream header(text.substr(0, end));
  std::string magic, version, digest;
  size_t name = 0, sha = 0, machine = 0;
  if (!(header >> magic >> version >> digest >> name >> sha >> machine)) return std::nullopt;
  if (magic + " " + version != kMagic) return std::nullopt;
  const std::string body = text.substr(end + 1);
  // Sizes are checked before they are added, so huge values cannot wrap around.
  if (name > body.size() || sha > body.size() || machine > body.size() ||
      name + sha + machine != body.size()) {
    return std::nullopt;
  }
  // The body is split by the header's lengths: name, then key, then the rest as machine code.
  StoredProgram program{body.substr(0, name), body.substr(name, sha), body.substr(name + sha)};
  // Sizes(program) equals the header's sizes once the checks above pass, so the digest covers
  // exactly what was written.
  if (program.machine.empty() || Digest(key, Sizes(program), body) != digest) return std::nullopt;
  return program;
}

std::string RandomSuffix() {
  // Each thread has its own generator, seeded once, so concurrent writers share no state.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream text;
  text << std::hex << random();
  return text.str();
}

}  // namespace

ProgramStore::ProgramStore(fs::path folder, uintmax_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {
  std::error_code error;
  // Errors are ignored: a folder that cannot be made later shows as failed reads and writes.
  if (!folder_.empty()) fs::create_directories(folder_, error);
}

fs::path ProgramStore::EntryPath(const std::string& key) const {
  return folder_ / (key + kEntryExtension);
}

std::optional<StoredProgram> ProgramStore::Read(const std::string& key) const {
  if (folder_.empty()) return std::nullopt;
  const fs::path path = EntryPath(key);
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  std::optional<StoredProgram> program = Parse(key, ReadWhole(path, maxBytes_));
  if (!program) {
    // A damaged entry is removed so the next Write replaces it; the error is ignored.
    fs::remove(path, error);
    return std::nullopt;
  }
  // Evict removes by write time, so touching a read entry makes it count as just used.
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return program;
}

bool ProgramStore::Write(const std::string& key, const StoredProgram& program) const {
  if (folder_.empty()) return false;
  // Laid out in the order Parse splits it back.
  const std::string body = program.name + program.shaKey + program.machine;
  const std::string sizes = Sizes(program);
  const std::string header =
      std::string(kMagic) + " " + Digest(key, sizes, body) + " " + sizes + "\n";
  // An entry too large for the bound alone is refused before any file is made.
  if (header.size() + body.size() > maxBytes_) return false;
  // The random suffix keeps two writers of the same key, in one process or two, off one temporary
  // file.
  const fs::path temporary = folder_ / (key + ".tmp-" + RandomSuffix());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << header << body;
    out.close();
    std::error_code error;
    // The stream is checked after close, so a failed flush also counts; the partial temporary is
    // removed.
    if (!out) return fs::remove(temporary, error), false;
  }
  // Rename replaces the entry in one step: no reader ever sees half of it.
  std::error_code error;
  fs::rename(temporary, EntryPath(key), error);
  if (error) return fs::remove(temporary, error), false;
  // The bound is enforced only here, after a successful write.
  Evict();
  return true;
}

void ProgramStore::Evict() const {
  struct File {
    fs::path path;
    fs::file_time_type time;
    uintmax_t size;
  };
  std::vector<File> files;
  uintmax_t total = 0;
  std::error_code error;
  // Temporary files a killed process left count too, and go as they age.
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    std::error_code fileError;
    if (!entry.is_regular_file(fileError)) continue;
    File file{entry.path(), entry.last_write_time(fileError), entry.file_size(fileError)};
    // A file whose time or size cannot be read is neither counted nor removed.
    if (fileError) continue;
    total += file.size;
    files.push_back(std::move(file));
  }
  if (total <= maxBytes_) return;
  // Oldest first: with a bound of 100 and files of 60 (oldest), 50 and 30, totalling 140, removing
  // the 60 leaves 80 and stops.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.time < b.time; });
  for (const File& file : files) {
    if (total <= maxBytes_) break;
    // A file that cannot be removed leaves the total as it was, and the next one is tried.
    if (fs::remove(file.path, error)) total -= file.size;
  }
}

}  // namespace faust_engine
