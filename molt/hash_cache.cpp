// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/hash_cache.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "molt/difflib.h"
#include "molt/file_pieces.h"
#include "molt/replacement_file.h"
#include "molt/sha256.h"
#include "molt/signature_cache.h"
#include "platform/user_folders.h"

namespace Molt {

namespace {

// Longer than the tick of file times on any file system we run on.
constexpr long long kTimeTick = 100'000'000;

// Wall-clock nanoseconds since the Unix epoch, compared with stamp times in Trusted.
long long WallClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The hash always; signatures only when the file was large enough to be signed ahead.
struct HashAndSignatures {
  Bytes hash;
  std::optional<Bytes> signatures;
};

// One read for both: the file is as large as an update is slow to sign.
std::optional<HashAndSignatures> HashAndSign(const std::filesystem::path& file) {
  Sha256 hash;
  DIFFLIB::SignatureGenerator signer;
  const bool read = ReadInPieces(file, [&](std::span<const std::uint8_t> piece) {
    hash.Update(piece);
    signer.Feed(piece);
  });
  if (!read) return std::nullopt;
  return HashAndSignatures{hash.Finish(), signer.Finish()};
}

}  // namespace

// Loading at construction lets the first Hash call already use entries from earlier runs.
HashCache::HashCache(std::filesystem::path store) : store_(std::move(store)) { Load(); }

std::optional<HashCache::Stamp> HashCache::StampOf(const std::filesystem::path& file) {
  return StampOfFile(file);
}

// A line holds device, inode, size, modified, changed, hashedAt and the hex hash, then the path up
// to the line end. Lines that do not parse, or that have bad hex or an empty path, are skipped,
// and a later line for the same path replaces an earlier one. A missing store leaves the cache
// empty.
void HashCache::Load() {
  if (store_.empty()) return;
  std::ifstream in(store_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Known known;
    std::string hex;
    Stamp& s = known.stamp;
    if (!(fields >> s.device >> s.inode >> s.size >> s.modified >> s.changed >> known.hashedAt >>
          hex)) {
      continue;
    }
    std::string path;
    fields.get();  // the one blank before the path, which may hold blanks itself
    std::getline(fields, path);
    auto hash = FromHex(hex);
    if (!hash || path.empty()) continue;
    known.hash = std::move(*hash);
    known_[path] = std::move(known);
  }
}

std::optional<Bytes> HashCache::Hash(const std::filesystem::path& file) {
  std::error_code error;
  // Keyed by the normalized absolute path, so different spellings of one file share an entry; if
  // absolute fails, `error` is set and the result is not stored below.
  const std::string key = std::filesystem::absolute(file, error).lexically_normal().string();
  const auto before = StampOf(file);
  if (!before) return std::nullopt;
  const auto found = known_.find(key);
  // A remembered hash is used only while the stamp still matches and it was taken well after the
  // file's last times.
  if (found != known_.end() && Trusted(found->second, *before)) return found->second.hash;
  // Taken before reading, so a write during or after the read carries a time no earlier than this
  // and leaves the entry untrusted.
  const long long hashedAt = WallClock();
  std::optional<HashAndSignatures> read;
  // Signatures are made only when there is a store to keep them in and the file reaches
  // kSignAheadSize; otherwise the file is only hashed.
  if (!store_.empty() && before->size >= kSignAheadSize) {
    read = HashAndSign(file);
  } else if (auto hash = HashFile(file)) {
    read = HashAndSignatures{std::move(*hash), std::nullopt};
  }
  if (!read) return std::nullopt;
  // A file that changed while it was read is hashed again at the next start.
  if (!store_.empty() && !error && StampOf(file) == before && key.find('\n') == std::string::npos) {
    known_[key] = {*before, hashedAt, read->hash};
    changed_ = true;
    if (read->signatures) KeepSignatures(store_, read->hash, *read->signatures);
  }
  return std::move(read->hash);
}

// Example with the 100 ms tick: modified at 10.00 s and hashed at 10.05 s gives 10.10 not < 10.05,
// so it is untrusted and hashed again; hashed at 10.20 s, it is trusted while the stamp stays
// equal.
bool HashCache::Trusted(const Known& known, const Stamp& now) {
  return known.stamp == now && known.stamp.changed + kTimeTick < known.hashedAt &&
         known.stamp.modified + kTimeTick < known.hashedAt;
}

void HashCache::Save() {
  if (!changed_ || store_.empty()) return;
  std::error_code error;
  // Errors are ignored here; a folder that could not be made shows up as a failed Create below.
  std::filesystem::create_directories(store_.parent_path(), error);
  std::ostringstream text;
  for (const auto& [path, known] : known_) {
    const Stamp& s = known.stamp;
    text << s.device << ' ' << s.inode << ' ' << s.size << ' ' << s.modified << ' ' << s.changed
         << ' ' << known.hashedAt << ' ' << ToHex(known.hash) << ' ' << path << '\n';
  }
  std::string why;
  auto file = ReplacementFile::Create(store_, &why, 0644);
  const std::string bytes = text.str();
  // changed_ is cleared only when the write and the commit both succeed, so a failed save is tried
  // again by the next Save.
  if (file && file->Write(ToBytes(bytes)) && file->Commit(&why)) changed_ = false;
  // Signatures whose hash no entry holds any more are pruned, even when writing the store failed.
  std::set<std::string> current;
  for (const auto& entry : known_) current.insert(ToHex(entry.second.hash));
  PruneSignatures(store_, current);
}

std::filesystem::path DefaultHashStore() {
  const std::filesystem::path folder = platform::CacheFolder();
  // An empty cache folder gives an empty store, which turns remembering off.
  return folder.empty() ? folder : folder / "molt-hashes";
}

}  // namespace Molt
