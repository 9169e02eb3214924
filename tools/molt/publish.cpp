// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/molt/publish.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "molt/difflib.h"
#include "molt/hash_list.h"
#include "molt/names.h"
#include "molt/replacement_file.h"
#include "molt/sha256.h"
#include "molt/zzip.h"

namespace MoltTools {
namespace {

namespace fs = std::filesystem;

// Sets error and returns false, so a step can fail with one return statement.
bool Failure(std::string* error, std::string why) {
  *error = std::move(why);
  return false;
}

// The block list separates entries with "|"; a name holding one could not be asked for.
bool Publishable(const std::string& name) {
  return name.find('|') == std::string::npos && Molt::IsSafeName(Molt::ToRecordName(name));
}

// Collects the regular files below release as names relative to it with forward slashes, e.g.
// release/bin/a.dll as bin/a.dll; the first unpublishable name stops with an error.
bool ListFiles(const fs::path& release, std::vector<std::string>& names, std::string* error) {
  std::error_code walkError;
  for (fs::recursive_directory_iterator it(release, walkError), end; it != end && !walkError;
       it.increment(walkError)) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().lexically_relative(release).generic_string();
    if (!Publishable(name)) {
      *error = "cannot publish the file name " + name;
      return false;
    }
    names.push_back(name);
  }
  if (walkError) {
    *error = "cannot walk " + release.string() + ": " + walkError.message();
    return false;
  }
  // Sorting makes the order of the hash list and the signature archive independent of the walk.
  std::sort(names.begin(), names.end());
  return true;
}

bool WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
  std::error_code made;
  // A folder that cannot be made is not reported here; creating the file then fails with its own
  // error.
  fs::create_directories(path.parent_path(), made);
  auto file = Molt::ReplacementFile::Create(path, error, 0644);
  if (!file) return false;
  if (!file->Write(bytes)) {
    *error = "cannot write " + path.string();
    return false;
  }
  return file->Commit(error);
}

bool CopyFile(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code made;
  fs::create_directories(to.parent_path(), made);
  // The copy goes first to a hidden neighbour, files/bin/.a.dll.publishing for files/bin/a.dll,
  // and takes the real name by rename only once complete.
  fs::path temporary = to.parent_path() / ".";
  temporary += to.filename();
  temporary += ".publishing";
  std::error_code copied;
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, copied);
  // One error code carries either failure; the rename is tried only after a whole copy.
  if (!copied) fs::rename(temporary, to, copied);
  if (copied) *error = "cannot copy " + from.string() + ": " + copied.message();
  return !copied;
}

std::optional<Molt::Bytes> ArchiveOf(const std::string& name, const Molt::Bytes& bytes,
                                     const std::string& comment) {
  auto zip = Molt::ZipWriter::CreateInMemory();
  // Nothing when any step fails; an empty comment leaves the archive without one.
  if (!zip || !zip->Add(name, bytes) || (!comment.empty() && !zip->SetComment(comment))) return {};
  return zip->Close();
}

std::optional<Molt::Bytes> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Molt::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a read error gives nothing: a file that does not open sets just failbit and yields no
  // bytes.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The number this publication gets: above every one published into the folder before.
std::optional<std::uint64_t> NextRelease(const fs::path& publish, std::uint64_t asked,
                                         std::string* error) {
  const auto current = PublishedRelease(publish, error);
  if (!current) return std::nullopt;
  // With 5 published, asking 0 gives 6, asking 5 fails and asking 9 gives 9; an empty folder
  // counts as 0, so its first publication is 1.
  if (asked == 0) return *current + 1;
  if (asked <= *current) {
    *error = "release " + std::to_string(asked) + " is not above the published release " +
             std::to_string(*current);
    return std::nullopt;
  }
  return asked;
}

}  // namespace

std::optional<std::uint64_t> PublishedRelease(const fs::path& publish, std::string* error) {
  const fs::path path = publish / kHashesArchive;
  std::error_code missing;
  // No hashes.zip yet means release 0; otherwise it must hold exactly one entry, read up to 64
  // MiB, whose list yields the number.
  if (!fs::exists(path, missing)) return 0;
  const auto bytes = ReadWhole(path);
  const auto archive = bytes ? Molt::ZipReader::Open(*bytes) : nullptr;
  std::uint64_t number = 0;
  if (archive && archive->entries().size() == 1) {
    const auto xml = archive->Read(archive->entries().front(), 64ull << 20);
    if (xml && Molt::ReadHashList(*xml, &number)) return number;
  }
  *error = "cannot read the release number of " + path.string() +
           "; give the next one with --release";
  return std::nullopt;
}

bool Publish(const fs::path& release, const fs::path& publish, const Molt::SigningKey* key,
             std::string* error, std::uint64_t number, std::uint64_t* published) {
  // The number is settled first, so an unreadable list or a number too low stops publishing before
  // any file is copied.
  const auto releaseNumber = NextRelease(publish, number, error);
  if (!releaseNumber) return false;
  std::vector<std::string> names;
  if (!ListFiles(release, names, error)) return false;
  auto sigs = Molt::ZipWriter::CreateInMemory();
  if (!sigs) return Failure(error, "cannot make an archive");
  std::vector<Molt::HashListItem> items;
  for (const std::string& name : names) {
    const fs::path file = release / name;
    // Each file is hashed, given its chunk signatures and copied into files/ in turn; a failure
    // midway leaves earlier copies but no new list.
    auto hash = Molt::HashFile(file);
    auto signatures = Molt::DIFFLIB::SignFile(file);
    if (!hash || !signatures) return Failure(error, "cannot read " + file.string());
    if (!sigs->Add(name, *signatures)) return Failure(error, "cannot archive " + name);
    items.push_back({name, Molt::ToHex(*hash)});
    if (!CopyFile(file, publish / kFilesFolder / name, error)) return false;
  }
  const std::string xml = Molt::WriteHashList(items, *releaseNumber);
  const Molt::Bytes xmlBytes = Molt::ToBytes(xml);
  // With a key the comment is its signature over the exact XML bytes, and an empty one means
  // signing failed; without a key the list goes unsigned.
  const std::string comment = key != nullptr ? key->SignList(xmlBytes) : std::string();
  if (key != nullptr && comment.empty()) return Failure(error, "cannot sign the hash list");
  const auto sigsBytes = sigs->Close();
  const auto hashesBytes = ArchiveOf(kHashesEntry, xmlBytes, comment);
  if (!sigsBytes || !hashesBytes) return Failure(error, "cannot make the archives");
  // sigs.zip is written first and the || stops if it fails, so hashes.zip appears only after its
  // files and signatures.
  if (!WriteFile(publish / kSigsArchive, *sigsBytes, error) ||
      !WriteFile(publish / kHashesArchive, *hashesBytes, error)) {
    return false;
  }
  // Set only on success.
  if (published != nullptr) *published = *releaseNumber;
  return true;
}

}  // namespace MoltTools
