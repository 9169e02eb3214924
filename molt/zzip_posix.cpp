// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/zzip.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace Molt {
namespace {

// Size of the buffer ReadTo reads each entry through, so an entry is never held whole here.
constexpr std::size_t kReadPiece = 1 << 16;

}  // namespace

// Owns the libzip handle. zip_discard closes it without writing anything back, which is all a
// read-only archive needs.
struct ZipReader::Archive {
  zip_t* zip;
  ~Archive() { zip_discard(zip); }
};

struct ZipWriter::Archive {
  zip_t* zip = nullptr;
  zip_source_t* memory = nullptr;  // the archive's bytes once written in memory
  // Close sets zip to null once the handle has gone to libzip, so after Close only the kept memory
  // source is freed. A writer that is never closed discards everything added to it.
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
    if (memory != nullptr) zip_source_free(memory);
  }
};

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

ZipReader::~ZipReader() = default;

ZipWriter::ZipWriter(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

ZipWriter::~ZipWriter() = default;

// The buffer source is made without taking the bytes (last flag 0), which is why they must outlive
// the reader. ZIP_CHECKCONS asks libzip to check the archive's consistency when it opens.
std::unique_ptr<ZipReader> ZipReader::Open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return nullptr;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // The error detail is dropped; callers learn only that opening failed.
  zip_error_fini(&error);
  // The archive did not open, so the source is still ours and is freed here.
  if (archive == nullptr) {
    zip_source_free(source);
    return nullptr;
  }
  return ListEntries(std::unique_ptr<Archive>(new Archive{archive}));
}

// A failure returns nothing and reports no libzip error code.
std::unique_ptr<ZipReader> ZipReader::OpenDescriptor(int fd) {
  int error = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return nullptr;
  return ListEntries(std::unique_ptr<Archive>(new Archive{archive}));
}

// The reader takes the handle before the loop, so every early return below destroys it and
// discards the archive. A single entry whose name or size libzip cannot report rejects the whole
// archive.
std::unique_ptr<ZipReader> ZipReader::ListEntries(std::unique_ptr<Archive> owned) {
  zip_t* archive = owned->zip;
  std::unique_ptr<ZipReader> reader(new ZipReader(std::move(owned)));
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return nullptr;
    }
    Entry entry;
    entry.name = stat.name;
    // A stored name ending in '/' marks a folder; an empty name is not a folder.
    entry.folder = !entry.name.empty() && entry.name.back() == '/';
    entry.size = stat.size;
    // libzip's own index, which ReadTo hands back to zip_fopen_index.
    entry.index = static_cast<std::uint64_t>(i);
    reader->entries_.push_back(std::move(entry));
  }
  return reader;
}

bool ZipReader::ReadTo(const Entry& entry, std::uint64_t limit,
                       const std::function<bool(std::span<const std::uint8_t>)>& sink) const {
  // The budget is charged before the entry is opened, so even a read that fails to open uses up
  // its claimed size.
  if (!TakeBudget(entry.size, limit)) return false;
  zip_file_t* file = zip_fopen_index(archive_->zip, entry.index, 0);
  if (file == nullptr) return false;
  auto piece = std::make_unique<std::uint8_t[]>(kReadPiece);
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    // Each read brings at most kReadPiece bytes. A negative count is an error, and 0 is the end of
    // the entry.
    const zip_int64_t got = zip_fread(file, piece.get(), kReadPiece);
    if (got < 0) ok = false;
    if (got <= 0) break;
    // With a claimed size of 100, pieces of 60 and then 50 stop here at 110, before the second
    // piece reaches the sink.
    if (done + static_cast<std::uint64_t>(got) > entry.size) {
      ok = false;  // more than the header said: no telling where it ends
      break;
    }
    done += static_cast<std::uint64_t>(got);
    if (!sink(std::span<const std::uint8_t>(piece.get(), static_cast<std::size_t>(got)))) {
      ok = false;
      break;
    }
  }
  // The entry is closed on every way out of the loop.
  zip_fclose(file);
  // A short entry fails too: 80 bytes where 100 were claimed returns false, although the sink has
  // already received those 80.
  return ok && done == entry.size;
}

std::string ZipReader::Comment() const {
  int length = 0;
  // ZIP_FL_ENC_RAW gives the comment's bytes as stored, with no conversion of their encoding. No
  // comment, or a length of zero, gives an empty string.
  const char* comment = zip_get_archive_comment(archive_->zip, &length, ZIP_FL_ENC_RAW);
  return comment != nullptr && length > 0 ? std::string(comment, static_cast<std::size_t>(length))
                                          : std::string();
}

std::unique_ptr<ZipWriter> ZipWriter::CreateFile(const std::filesystem::path& path) {
  int error = 0;
  // ZIP_TRUNCATE empties an existing file. libzip writes the archive there only at zip_close.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return nullptr;
  auto owned = std::make_unique<Archive>();
  owned->zip = archive;
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(owned)));
}

std::unique_ptr<ZipWriter> ZipWriter::CreateInMemory() {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer source for zip_close to write the finished archive into.
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) return nullptr;
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return nullptr;
  }
  // Kept past zip_close, which writes the archive into it.
  zip_source_keep(source);
  auto owned = std::make_unique<Archive>();
  owned->zip = archive;
  owned->memory = source;
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(owned)));
}

bool ZipWriter::Add(std::string_view name, std::span<const std::uint8_t> bytes, int level) {
  // libzip reads the data only at zip_close; it gets its own copy to free then.
  void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
  // Empty data needs no copy and passes a null buffer of length 0. Only a failed allocation for
  // non-empty data fails here.
  if (copy == nullptr && !bytes.empty()) return false;
  if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
  // Flag 1 lets libzip release the copy with free(), which is why it came from malloc. Without a
  // copy there is nothing to release.
  zip_source_t* data = zip_source_buffer(archive_->zip, copy, bytes.size(), copy != nullptr ? 1 : 0);
  if (data == nullptr) {
    // The source was never made, so the copy still belongs to this function.
    std::free(copy);
    return false;
  }
  const std::string entryName(name);
  const zip_int64_t index = zip_file_add(archive_->zip, entryName.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // Freeing the unused source also releases the copy it owns.
    zip_source_free(data);
    return false;
  }
  // Level 0 stores the data; any other level goes to libzip unchanged as the deflate level.
  if (level == 0) return zip_set_file_compression(archive_->zip, static_cast<zip_uint64_t>(index),
                                                  ZIP_CM_STORE, 0) == 0;
  return zip_set_file_compression(archive_->zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                  static_cast<zip_uint32_t>(level)) == 0;
}

bool ZipWriter::SetComment(std::string_view comment) {
  // The archive comment's length is a 16-bit field, so at most 65535 bytes. A longer comment is
  // refused rather than cut short by the cast.
  if (comment.size() > 0xffff) return false;
  return zip_set_archive_comment(archive_->zip, comment.data(),
                                 static_cast<zip_uint16_t>(comment.size())) == 0;
}

std::optional<Bytes> ZipWriter::Close() {
  // The handle is taken out first: zip_close releases it on success and zip_discard on failure, so
  // the destructor must not see it again.
  zip_t* archive = archive_->zip;
  archive_->zip = nullptr;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return std::nullopt;
  }
  Bytes bytes;
  // A file archive is already complete on disk and answers with empty bytes.
  if (archive_->memory == nullptr) return bytes;
  zip_source_t* source = archive_->memory;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The kept source now holds the written archive. Its size comes from stat, and the whole archive
  // is read in one call.
  if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) return std::nullopt;
  bytes.resize(stat.size);
  const zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  // A short or failed read gives nothing rather than part of an archive.
  if (got < 0 || static_cast<std::uint64_t>(got) != stat.size) return std::nullopt;
  return bytes;
}

}  // namespace Molt
