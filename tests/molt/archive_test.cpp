// SPDX-License-Identifier: GPL-3.0-or-later
// The ZIP archives of the updater, as written and read on both systems (libzip on Linux, zlib
// on Windows), and what a damaged or lying archive from the network gets.
#include <gtest/gtest.h>

#include "molt/file_system.h"
#include "molt/zzip.h"

namespace {

using Molt::Bytes;
using Molt::ZipReader;
using Molt::ZipWriter;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 12345;
  for (auto& b : bytes) b = std::uint8_t((state = state * 1103515245 + 12345) >> 16);
  return bytes;
}

Bytes Archive(const std::vector<std::pair<std::string, Bytes>>& entries, int level = 6,
              const std::string& comment = "") {
  auto writer = ZipWriter::CreateInMemory();
  for (const auto& [name, bytes] : entries) {
    EXPECT_TRUE(writer->Add(name, bytes, level));
  }
  if (!comment.empty()) {
    EXPECT_TRUE(writer->SetComment(comment));
  }
  return *writer->Close();
}

TEST(ArchiveTest, EntriesAndTheCommentComeBackAsWritten) {
  const std::vector<std::pair<std::string, Bytes>> entries = {
      {"tessary.exe", Noise(300000)},
      {"a/b/ünïcode.txt", Text(std::string(5000, 'z'))},
      {"empty", {}},
      {"folder/", {}}};
  for (int level : {0, 1, 9}) {
    SCOPED_TRACE(level);
    const Bytes zip = Archive(entries, level, "ed25519:c2lnbmF0dXJl");
    auto reader = ZipReader::Open(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Comment(), "ed25519:c2lnbmF0dXJl");
    ASSERT_EQ(reader->entries().size(), entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const ZipReader::Entry& entry = reader->entries()[k];
      EXPECT_EQ(entry.name, entries[k].first);
      EXPECT_EQ(entry.folder, entries[k].first.back() == '/');
      EXPECT_EQ(reader->Read(entry, 1 << 20), entries[k].second);
    }
  }
  // Compression makes repetitive text small.
  EXPECT_LT(Archive({{"t", Text(std::string(100000, 'a'))}}).size(), 2000u);
}

TEST(ArchiveTest, AnArchiveInAFileIsReadWhereItLies) {
  const Bytes zip = Archive({{"1", Noise(100000)}, {"2", Text("two")}});
  const int fd = Molt::OpenTemporaryFile();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Molt::WriteToDescriptor(fd, zip));
  ASSERT_TRUE(Molt::Rewind(fd));
  auto reader = ZipReader::OpenDescriptor(fd);  // takes the descriptor over
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 2u);
  EXPECT_EQ(reader->Read(reader->entries()[0], 1 << 20), Noise(100000));
  std::string streamed;
  EXPECT_TRUE(reader->ReadTo(reader->entries()[1], 10, [&](std::span<const std::uint8_t> piece) {
    streamed.append(piece.begin(), piece.end());
    return true;
  }));
  EXPECT_EQ(streamed, "two");
  // A sink that gives up ends the read.
  EXPECT_FALSE(reader->ReadTo(reader->entries()[0], 1 << 20, [](auto) { return false; }));
}

TEST(ArchiveTest, ManyEntriesAreKept) {
  auto writer = ZipWriter::CreateInMemory();
  for (int k = 0; k < 70000; ++k) ASSERT_TRUE(writer->Add(std::to_string(k), Text("x"), 0));
  const Bytes zip = *writer->Close();  // the reader reads it where it lies
  auto reader = ZipReader::Open(zip);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 70000u);
  EXPECT_EQ(reader->entries().back().name, "69999");
  EXPECT_EQ(reader->Read(reader->entries().back(), 10), Text("x"));
}

TEST(ArchiveTest, DamagedOrLyingArchivesAreRefused) {
  const Bytes zip = Archive({{"data", Noise(50000)}}, 0);
  EXPECT_FALSE(ZipReader::Open(Text("not an archive at all, just text")));
  EXPECT_FALSE(ZipReader::Open(Bytes(zip.begin(), zip.begin() + zip.size() / 2)));

  // One byte of the stored data changed: the entry no longer matches its check.
  Bytes flipped = zip;
  flipped[100] ^= 0x55;
  auto reader = ZipReader::Open(flipped);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Read(reader->entries()[0], 1 << 20));

  // Limits hold whatever the entries claim: per entry, and for all reads together.
  reader = ZipReader::Open(zip);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Read(reader->entries()[0], 1000));
  reader->LimitInflation(60000);
  EXPECT_TRUE(reader->Read(reader->entries()[0], 1 << 20));
  EXPECT_FALSE(reader->Read(reader->entries()[0], 1 << 20)) << "the budget is spent";
}

}  // namespace
