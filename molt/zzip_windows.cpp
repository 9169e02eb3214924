// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives on zlib: no ZIP library is packaged for MinGW. Reading takes archives from the
// network, so every offset and size is checked against the archive before it is used; only
// stored and deflated entries are read, and each is checked against its CRC.
#include <io.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "molt/zzip.h"

namespace Molt {
namespace {

// The record signatures in the values Get32 reads from the archive.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// The header id of the extra field that carries 64-bit sizes and offsets.
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// General-purpose flag that marks entry names as UTF-8. The writer sets it on every entry, in both
// local and central headers.
constexpr std::uint16_t kUtf8Name = 0x0800;
// Reading, inflating and stored copies all go in pieces of 64 KiB.
constexpr std::size_t kPiece = 1 << 16;

// ZIP stores every field little-endian: the bytes 0x50 0x4B read as 0x4B50.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(Get16(p)) | std::uint32_t(Get16(p + 2)) << 16;
}
std::uint64_t Get64(const std::uint8_t* p) {
  return std::uint64_t(Get32(p)) | std::uint64_t(Get32(p + 4)) << 32;
}

// Takes 32 bits but writes only the low 16, so callers pass values already known to fit.
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(Bytes& out, std::uint64_t v) {
  Put32(out, std::uint32_t(v));
  Put32(out, std::uint32_t(v >> 32));
}

// Where the archive's bytes come from: memory, or a file read where it lies.
class Source {
 public:
  // Only views the bytes; the caller keeps them alive.
  explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  // Takes the size once. An error (negative) or an empty file gives 0, so every later ReadAt fails
  // and FindDirectory rejects the archive.
  explicit Source(int fd) : fd_(fd) {
    const long long size = _filelengthi64(fd);
    size_ = size > 0 ? std::uint64_t(size) : 0;
  }
  // The descriptor is closed along with the source unless Release handed it back.
  ~Source() {
    if (fd_ >= 0) _close(fd_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::uint64_t size() const { return size_; }
  /// Exactly `out.size()` bytes at `offset`; false when they are not all there.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Checked so that nothing overflows: the offset first, then the length against what remains.
    // With size 100, offset 90 and 20 bytes wanted, 20 > 10 refuses the read.
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (fd_ < 0) {
      std::memcpy(out.data(), bytes_.data() + offset, out.size());
      return true;
    }
    // Seeks, then reads in slices of at most 1 MiB, since _read takes an unsigned count. End of
    // file (0) or an error (-1) before all the bytes arrive fails the read.
    if (_lseeki64(fd_, std::int64_t(offset), SEEK_SET) < 0) return false;
    for (std::size_t done = 0; done < out.size();) {
      const int got = _read(fd_, out.data() + done,
                            unsigned(std::min<std::size_t>(out.size() - done, 1 << 20)));
      if (got <= 0) return false;
      done += std::size_t(got);
    }
    return true;
  }
  // Forgets the descriptor, so the destructor leaves it open.
  void Release() { fd_ = -1; }

 private:
  std::span<const std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// What ReadTo needs of one entry, taken from its central-directory record and kept at the same
// index as the reader's Entry.
struct Stored {
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

// The 64-bit values a central entry left at their 32-bit maximum, from its ZIP64 field.
bool ReadZip64Extra(std::span<const std::uint8_t> extra, Stored& entry, bool wantSize,
                    bool wantCompressed, bool wantOffset) {
  // Walks the extra fields, each a 16-bit id and a 16-bit length before its data. A field that
  // runs past the end rejects the whole entry.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Get16(&extra[at]);
    const std::uint16_t length = Get16(&extra[at + 2]);
    if (at + 4 + length > extra.size()) return false;
    if (id == kZip64Extra) {
      std::size_t field = at + 4;
      const std::size_t end = field + length;
      // The ZIP64 field lists only the wanted values, in the fixed order size, compressed size,
      // local offset. If only the offset was at its maximum, the field's first 8 bytes are the
      // offset. A field too short for what is wanted fails.
      auto take = [&](std::uint64_t& value) {
        if (field + 8 > end) return false;
        value = Get64(&extra[field]);
        field += 8;
        return true;
      };
      return (!wantSize || take(entry.size)) && (!wantCompressed || take(entry.compressed)) &&
             (!wantOffset || take(entry.localOffset));
    }
    at += 4 + length;
  }
  // When there is no ZIP64 field, this succeeds only if no value needed one.
  return !wantSize && !wantCompressed && !wantOffset;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string comment;
};

std::optional<Directory> FindDirectory(const Source& source) {
  // The end record is at most a 64 KiB comment from the end.
  const std::uint64_t tail = std::min<std::uint64_t>(source.size(), 22 + 0xFFFF);
  Bytes bytes(tail);
  if (tail < 22 || !source.ReadAt(source.size() - tail, bytes)) return std::nullopt;
  // Scans backward from the last place a whole record fits (tail - 22) down to 0, so the record
  // nearest the end wins. Starting one higher lets `at-- > 0` visit tail - 22 first.
  for (std::size_t at = tail - 22 + 1; at-- > 0;) {
    if (Get32(&bytes[at]) != kEndOfDirectory) continue;
    // The record and its comment must end exactly where the archive ends: with a tail of 100, a
    // record at 70 needs a comment of 8 bytes.
    const std::uint16_t commentLength = Get16(&bytes[at + 20]);
    if (at + 22 + commentLength != tail) continue;  // a signature inside the comment
    Directory directory;
    // Archives over several disks are not read; both disk numbers must be 0.
    if (Get16(&bytes[at + 4]) != 0 || Get16(&bytes[at + 6]) != 0) return std::nullopt;  // spanned
    directory.entries = Get16(&bytes[at + 10]);
    directory.size = Get32(&bytes[at + 12]);
    directory.offset = Get32(&bytes[at + 16]);
    directory.comment.assign(reinterpret_cast<const char*>(&bytes[at + 22]), commentLength);
    // The end record's position in the whole source, used to find the ZIP64 locator just before
    // it.
    const std::uint64_t endAt = source.size() - tail + at;
    // Any of the three at its maximum means the real values are in the ZIP64 end record, and all
    // three are then taken from there.
    if (directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF ||
        directory.offset == 0xFFFFFFFF) {
      // The 20-byte locator sits just before the end record and holds, at offset 8, where the
      // 56-byte ZIP64 end record begins. Count, size and offset are at 32, 40 and 48 in that
      // record.
      std::uint8_t locator[20], record[56];
      if (endAt < 20 || !source.ReadAt(endAt - 20, locator) || Get32(locator) != kZip64Locator)
        return std::nullopt;
      if (!source.ReadAt(Get64(locator + 8), record) || Get32(record) != kZip64End)
        return std::nullopt;
      directory.entries = Get64(record + 32);
      directory.size = Get64(record + 40);
      directory.offset = Get64(record + 48);
    }
    // The directory must lie wholly inside the source. Comparing with what remains after the
    // offset avoids an overflowing sum.
    if (directory.offset > source.size() || directory.size > source.size() - directory.offset)
      return std::nullopt;
    return directory;
  }
  // No end record anywhere in the tail means the bytes are no archive.
  return std::nullopt;
}

// Hands the entry's bytes as they lie in the archive to `take`, piece by piece.
bool ForEachStoredPiece(const Source& source, std::uint64_t offset, std::uint64_t length,
                        const std::function<bool(std::span<const std::uint8_t>)>& take) {
  // The buffer is never bigger than the data. For example, 100 KiB go as pieces of 64 and 36 KiB
  // through the same buffer, and a length of 0 reads nothing and succeeds.
  Bytes piece(std::min<std::uint64_t>(length, kPiece));
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(kPiece, length - done));
    // A failed read, or a sink that answers false, stops the walk at once.
    if (!source.ReadAt(offset + done, {piece.data(), want}) || !take({piece.data(), want}))
      return false;
    done += want;
  }
  return true;
}

}  // namespace

// stored keeps each entry's location at the same index as the reader's entries. The comment comes
// from the end record.
struct ZipReader::Archive {
  explicit Archive(std::unique_ptr<Source> s) : source(std::move(s)) {}
  std::unique_ptr<Source> source;
  std::vector<Stored> stored;
  std::string comment;
};

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

ZipReader::~ZipReader() = default;

// The bytes are not copied; the source keeps only a view of them.
std::unique_ptr<ZipReader> ZipReader::Open(std::span<const std::uint8_t> bytes) {
  return ListEntries(std::make_unique<Archive>(std::make_unique<Source>(bytes)));
}

std::unique_ptr<ZipReader> ZipReader::OpenDescriptor(int fd) {
  auto archive = std::make_unique<Archive>(std::make_unique<Source>(fd));
  // Kept before the archive moves into ListEntries, so the source can still be reached if no
  // reader comes back.
  Source* source = archive->source.get();
  auto reader = ListEntries(std::move(archive));
  // Not an archive: the descriptor stays the caller's.
  if (!reader) source->Release();
  return reader;
}

std::unique_ptr<ZipReader> ZipReader::ListEntries(std::unique_ptr<Archive> archive) {
  const Source& source = *archive->source;
  std::optional<Directory> directory = FindDirectory(source);
  if (!directory) return nullptr;
  // The whole central directory is read into memory. FindDirectory has already checked that it
  // lies within the source.
  Bytes central(directory->size);
  if (!source.ReadAt(directory->offset, central)) return nullptr;
  // Each entry takes at least 46 bytes: a count beyond that is a lie.
  if (directory->entries > central.size() / 46) return nullptr;
  // From here the reader owns the archive, so every early return discards it. With a 460-byte
  // directory, the check above already refused more than 10 entries.
  std::unique_ptr<ZipReader> reader(new ZipReader(std::move(archive)));
  Archive& owned = *reader->archive_;
  owned.comment = directory->comment;
  std::size_t at = 0;
  for (std::uint64_t index = 0; index < directory->entries; ++index) {
    // Each record needs its 46 fixed bytes and its signature. Running out before the stated count
    // rejects the archive.
    if (at + 46 > central.size() || Get32(&central[at]) != kCentralHeader) return nullptr;
    const std::uint8_t* h = &central[at];
    const std::uint16_t flags = Get16(h + 8);
    Stored stored;
    stored.method = Get16(h + 10);
    stored.crc = Get32(h + 16);
    stored.compressed = Get32(h + 20);
    stored.size = Get32(h + 24);
    const std::size_t nameLength = Get16(h + 28), extraLength = Get16(h + 30),
                      commentLength = Get16(h + 32);
    stored.localOffset = Get32(h + 42);
    // The name, extra field and comment must fit inside the directory too.
    if (at + 46 + nameLength + extraLength + commentLength > central.size()) return nullptr;
    if (flags & 1) return nullptr;  // encrypted
    const std::span<const std::uint8_t> extra(&central[at + 46 + nameLength], extraLength);
    // Only the 32-bit fields left at their maximum are replaced from the ZIP64 field.
    if (!ReadZip64Extra(extra, stored, stored.size == 0xFFFFFFFF, stored.compressed == 0xFFFFFFFF,
                        stored.localOffset == 0xFFFFFFFF))
      return nullptr;
    // The local header itself is checked only when the entry is read.
    if (stored.localOffset > source.size()) return nullptr;
    Entry entry;
    // The name is taken as stored, whatever the UTF-8 flag says.
    entry.name.assign(reinterpret_cast<const char*>(&central[at + 46]), nameLength);
    entry.folder = !entry.name.empty() && entry.name.back() == '/';
    entry.size = stored.size;
    // The position in the directory, which ReadTo uses to find the matching Stored.
    entry.index = index;
    reader->entries_.push_back(std::move(entry));
    owned.stored.push_back(stored);
    // The next record starts after the fixed part plus name, extra field and comment.
    at += 46 + nameLength + extraLength + commentLength;
  }
  return reader;
}

bool ZipReader::ReadTo(const Entry& entry, std::uint64_t limit,
                       const std::function<bool(std::span<const std::uint8_t>)>& sink) const {
  // An Entry whose index does not belong to this reader is refused. The budget is charged before
  // any bytes are read.
  if (entry.index >= archive_->stored.size() || !TakeBudget(entry.size, limit)) return false;
  const Stored& stored = archive_->stored[entry.index];
  const Source& source = *archive_->source;
  std::uint8_t local[30];
  if (!source.ReadAt(stored.localOffset, local) || Get32(local) != kLocalHeader) return false;
  // The data follows the local header's 30 bytes plus its own name and extra field. Their lengths,
  // at 26 and 28, may differ from the central record's.
  const std::uint64_t dataAt = stored.localOffset + 30 + Get16(local + 26) + Get16(local + 28);
  // The compressed data must fit inside the source from that point.
  if (dataAt > source.size() || stored.compressed > source.size() - dataAt) return false;

  // CRC of everything handed to the sink, checked at the end against the central record.
  std::uint32_t crc = crc32(0, nullptr, 0);
  std::uint64_t done = 0;
  // Every piece, stored or inflated, passes through here: it is counted and added to the CRC
  // before it reaches the sink.
  auto deliver = [&](std::span<const std::uint8_t> bytes) {
    // More than the header said: no telling where it ends.
    if (bytes.size() > entry.size - done) return false;
    done += bytes.size();
    crc = crc32(crc, bytes.data(), uInt(bytes.size()));
    return sink(bytes);
  };
  // A stored entry's two sizes must agree before its bytes are passed on unchanged.
  if (stored.method == kStored) {
    if (stored.compressed != stored.size ||
        !ForEachStoredPiece(source, dataAt, stored.compressed, deliver))
      return false;
  } else if (stored.method == kDeflated) {
    z_stream stream = {};
    // Negative window bits make zlib inflate raw deflate data with no zlib header or trailer,
    // which is how ZIP stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    Bytes out(kPiece);
    int status = Z_OK;
    bool ok = ForEachStoredPiece(
        source, dataAt, stored.compressed, [&](std::span<const std::uint8_t> in) {
          stream.next_in = const_cast<Bytef*>(in.data());
          stream.avail_in = uInt(in.size());
          // Each input piece is inflated until zlib has taken all of it or the stream has ended.
          // Input after the end of the stream is ignored.
          while (stream.avail_in > 0 && status != Z_STREAM_END) {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible and is not an error here; any other
            // status stops the read.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            const std::size_t got = out.size() - stream.avail_out;
            if (got > 0 && !deliver({out.data(), got})) return false;
            // No progress and no output means zlib is waiting for the next input piece.
            if (status == Z_BUF_ERROR && got == 0) break;
          }
          return true;
        });
    // What is still held back comes out once the input is all in.
    while (ok && status != Z_STREAM_END) {
      stream.next_out = out.data();
      stream.avail_out = uInt(out.size());
      status = inflate(&stream, Z_FINISH);
      const std::size_t got = out.size() - stream.avail_out;
      if (got > 0 && !deliver({out.data(), got})) ok = false;
      // With no progress and no end of stream, the data is cut short and the entry fails.
      if (status != Z_STREAM_END && got == 0) ok = false;
    }
    // Runs on every path after a successful inflateInit2 and frees zlib's state.
    inflateEnd(&stream);
    if (!ok) return false;
  } else {
    // Any method other than stored or deflated is refused.
    return false;
  }
  // Both the length and the CRC must match the central record. The sink may already have received
  // bytes of an entry that fails here.
  return done == entry.size && crc == stored.crc;
}

std::string ZipReader::Comment() const { return archive_->comment; }

namespace {

// What the central directory needs of one added entry; offset is where its local header starts.
struct Written {
  std::string name;
  std::uint16_t method = kStored;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// Raw deflate, as ZIP stores it, with the level clamped to 1..9. deflateBound gives room for the
// whole output, so one Z_FINISH call ends the stream, and any other status fails.
std::optional<Bytes> Deflate(std::span<const std::uint8_t> bytes, int level) {
  z_stream stream = {};
  if (deflateInit2(&stream, std::clamp(level, 1, 9), Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  Bytes out(deflateBound(&stream, uLong(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = uInt(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// 0xFFFFFFFF itself is the marker that sends a reader to the ZIP64 field, so a value equal to it
// needs ZIP64 as well; hence >= rather than >.
bool NeedsZip64(const Written& file) {
  return file.size >= 0xFFFFFFFF || file.compressed >= 0xFFFFFFFF || file.offset >= 0xFFFFFFFF;
}

}  // namespace

// Even a file archive is built here in bytes and written only at Close. written collects the
// entries for the central directory.
struct ZipWriter::Archive {
  std::filesystem::path file;  // empty: kept in memory
  Bytes bytes;
  std::vector<Written> written;
  std::string comment;
};

ZipWriter::ZipWriter(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

ZipWriter::~ZipWriter() = default;

std::unique_ptr<ZipWriter> ZipWriter::CreateFile(const std::filesystem::path& path) {
  // Made now, so that a folder that takes no files is known before anything is added.
  std::ofstream probe(path, std::ios::binary | std::ios::trunc);
  // The probe's empty file stays there until Close writes over it.
  if (!probe) return nullptr;
  auto archive = std::make_unique<Archive>();
  archive->file = path;
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(archive)));
}

std::unique_ptr<ZipWriter> ZipWriter::CreateInMemory() {
  // An empty file path marks the archive as kept in memory.
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::make_unique<Archive>()));
}

bool ZipWriter::Add(std::string_view name, std::span<const std::uint8_t> bytes, int level) {
  // A name must fit the 16-bit length field, and the data must fit the 32-bit range that crc32 and
  // Deflate take as uInt. An empty name is refused.
  if (name.empty() || name.size() > 0xFFFF || bytes.size() > 0xFFFFFFFF) return false;
  Written file;
  file.name = std::string(name);
  file.size = bytes.size();
  file.crc = std::uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
  std::optional<Bytes> deflated;
  // Level 0 and empty data are stored; anything else is deflated. A failed deflate adds nothing.
  if (level != 0 && !bytes.empty()) {
    deflated = Deflate(bytes, level);
    if (!deflated) return false;
  }
  const std::span<const std::uint8_t> data =
      deflated ? std::span<const std::uint8_t>(*deflated) : bytes;
  file.method = deflated ? kDeflated : kStored;
  file.compressed = data.size();
  Bytes& out = archive_->bytes;
  // The local header starts at the archive's current end.
  file.offset = out.size();
  const bool zip64 = NeedsZip64(file);
  Put32(out, kLocalHeader);
  // Version 45 is needed for ZIP64, and 20 otherwise.
  Put16(out, zip64 ? 45 : 20);
  Put16(out, kUtf8Name);
  Put16(out, file.method);
  Put32(out, 0x00210000);  // 1980-01-01 00:00
  Put32(out, file.crc);
  // With ZIP64 both sizes stay at the marker and follow in a 20-byte extra field: 4 bytes of id
  // and length, then size and compressed size at 8 bytes each.
  Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(file.compressed));
  Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(file.size));
  Put16(out, std::uint32_t(file.name.size()));
  Put16(out, zip64 ? 20 : 0);
  out.insert(out.end(), file.name.begin(), file.name.end());
  // The local field carries only the two sizes; the offset appears only in the central directory.
  if (zip64) {
    Put16(out, kZip64Extra);
    Put16(out, 16);
    Put64(out, file.size);
    Put64(out, file.compressed);
  }
  // The data follows directly. The entry is recorded for the directory only once it is fully in
  // place.
  out.insert(out.end(), data.begin(), data.end());
  archive_->written.push_back(std::move(file));
  return true;
}

bool ZipWriter::SetComment(std::string_view comment) {
  // The end record's comment length is 16 bits, so at most 65535 bytes.
  if (comment.size() > 0xFFFF) return false;
  archive_->comment = std::string(comment);
  return true;
}

std::optional<Bytes> ZipWriter::Close() {
  Bytes& out = archive_->bytes;
  // The central directory follows the last entry; its start and length go into the end record.
  const std::uint64_t directoryAt = out.size();
  for (const Written& file : archive_->written) {
    const bool zip64 = NeedsZip64(file);
    Put32(out, kCentralHeader);
    Put16(out, zip64 ? 45 : 20);
    Put16(out, zip64 ? 45 : 20);
    Put16(out, kUtf8Name);
    Put16(out, file.method);
    Put32(out, 0x00210000);
    Put32(out, file.crc);
    Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(file.compressed));
    Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(file.size));
    Put16(out, std::uint32_t(file.name.size()));
    // The central ZIP64 field holds all three values in 24 bytes, in the order the reader takes
    // them, since all three 32-bit fields are at the marker.
    Put16(out, zip64 ? 28 : 0);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(file.offset));
    out.insert(out.end(), file.name.begin(), file.name.end());
    if (zip64) {
      Put16(out, kZip64Extra);
      Put16(out, 24);
      Put64(out, file.size);
      Put64(out, file.compressed);
      Put64(out, file.offset);
    }
  }
  const std::uint64_t directorySize = out.size() - directoryAt;
  const std::uint64_t count = archive_->written.size();
  // The end record's 16-bit count and 32-bit size and offset cannot hold these values. 0xFFFF
  // entries or more, like the other markers, move all three into the ZIP64 end record.
  const bool zip64 = count >= 0xFFFF || directoryAt >= 0xFFFFFFFF || directorySize >= 0xFFFFFFFF;
  if (zip64) {
    const std::uint64_t recordAt = out.size();
    Put32(out, kZip64End);
    // Size of the record after this field: 56 bytes minus the 12 bytes of signature and size.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directorySize);
    Put64(out, directoryAt);
    // The locator holds disk 0, the ZIP64 record's offset, and one disk in all.
    Put32(out, kZip64Locator);
    Put32(out, 0);
    Put64(out, recordAt);
    Put32(out, 1);
  }
  // Disk numbers 0, then count, size and offset, or their markers when ZIP64 holds the real
  // values.
  Put32(out, kEndOfDirectory);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, zip64 ? 0xFFFF : std::uint32_t(count));
  Put16(out, zip64 ? 0xFFFF : std::uint32_t(count));
  Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(directorySize));
  Put32(out, zip64 ? 0xFFFFFFFF : std::uint32_t(directoryAt));
  Put16(out, std::uint32_t(archive_->comment.size()));
  out.insert(out.end(), archive_->comment.begin(), archive_->comment.end());
  // In memory the bytes are handed over by moving them out of the archive.
  if (archive_->file.empty()) return std::move(out);
  // The whole archive is written at once over the probe's empty file. A failed write or close
  // gives nothing.
  std::ofstream file(archive_->file, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  file.close();
  if (!file) return std::nullopt;
  return Bytes();
}

}  // namespace Molt
