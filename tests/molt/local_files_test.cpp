// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's own use of the file system, on both systems: replacing files whole, telling
// a changed file, the hash list, temporary files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "molt/file_pieces.h"
#include "molt/file_system.h"
#include "molt/hash_list.h"
#include "molt/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A view over the string's own bytes, with no copy. The string must outlive the span; here each
// temporary lasts to the end of its full expression.
std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ReplacementFileTest, TheNewContentTakesTheNameOnlyWhenCommitted) {
  test_support::TemporaryFolder folder;
  const fs::path target = folder.path() / "program";
  std::string why;
  {
    auto fresh = Molt::ReplacementFile::Create(target, &why);
    ASSERT_TRUE(fresh) << why;
    ASSERT_TRUE(fresh->Write(Span("first")));
    ASSERT_TRUE(fresh->Commit(&why)) << why;
    // False here means the committed content is at the target now, which the Contents check below
    // relies on.
    EXPECT_FALSE(fresh->TakesEffectLater());
  }
  EXPECT_EQ(Contents(target), "first");
  {
    // Dropped without Commit: leaving the scope must leave the old content in place.
    auto dropped = Molt::ReplacementFile::Create(target, &why);
    ASSERT_TRUE(dropped->Write(Span("never")));
  }
  EXPECT_EQ(Contents(target), "first");
  {
    auto next = Molt::ReplacementFile::Create(target, &why);
    // 3 << 20 is 3,145,728 bytes. FlushSoFar in the middle must not end the file, since the byte
    // written after it is expected at the end.
    ASSERT_TRUE(next->Write(Span(std::string(3 << 20, 'x'))));
    next->FlushSoFar();
    ASSERT_TRUE(next->Write(Span("!")));
    ASSERT_TRUE(next->Commit(&why)) << why;
  }
  EXPECT_EQ(Contents(target), std::string(3 << 20, 'x') + "!");
  // Nothing is left beside it.
  int files = 0;
  // Only regular files are counted, so one means the target alone, with no temporary copy left
  // from the dropped or committed writes.
  for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  // The parent folder does not exist, so Create fails and fills why.
  EXPECT_FALSE(Molt::ReplacementFile::Create(folder.path() / "no" / "folder", &why));
  EXPECT_FALSE(why.empty());
}

TEST(ReplacementFileTest, OnlyLeftoversNoOneWritesAreRemoved) {
  test_support::TemporaryFolder folder;
  const fs::path target = folder.path() / "program";
  // A file named with the target's temporary prefix, as a killed writer would leave it.
  const fs::path left = folder.path() / (Molt::TemporaryPrefix(target) + "left");
  std::ofstream(left) << "x";
  std::string why;
  auto live = Molt::ReplacementFile::Create(target, &why);
  ASSERT_TRUE(live) << why;
  // live's own file carries the same prefix, yet it stays. Nothing was committed to target, so the
  // count of one below is that file.
  Molt::RemoveStaleReplacements(target);
  EXPECT_FALSE(fs::exists(left));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "the file being written stays";
}

TEST(FileSystemTest, AFileStampChangesWithTheFile) {
  test_support::TemporaryFolder folder;
  const fs::path file = folder.path() / "file";
  std::ofstream(file) << "one";
  const auto first = Molt::StampOfFile(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 3u);
  EXPECT_EQ(Molt::StampOfFile(file), first);
  // "one" and "two" have the same size, so the stamp must change through the write time alone; the
  // 20 ms pause gives the clock time to move.
  std::this_thread::sleep_for(20ms);
  std::ofstream(file) << "two";  // same size, later
  const auto second = Molt::StampOfFile(file);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // A folder and a missing path both have no stamp.
  EXPECT_FALSE(Molt::StampOfFile(folder.path()));
  EXPECT_FALSE(Molt::StampOfFile(folder.path() / "missing"));
  EXPECT_TRUE(Molt::FolderWritable(folder.path()));
  EXPECT_FALSE(Molt::FolderWritable(folder.path() / "missing"));
}

TEST(FileSystemTest, TemporaryFilesAndPiecesOfFiles) {
  // The file itself is created, not just a name, and a second call gives a different path.
  const fs::path placeholder = Molt::NewTemporaryPath("zip");
  ASSERT_FALSE(placeholder.empty());
  EXPECT_TRUE(fs::exists(placeholder));
  EXPECT_NE(Molt::NewTemporaryPath("zip"), placeholder);
  fs::remove(placeholder);

  const std::string text(2500000, 'q');
  test_support::TemporaryFolder folder;
  std::ofstream(folder.path() / "big", std::ios::binary) << text;
  std::string read;
  int pieces = 0;
  EXPECT_TRUE(Molt::ReadInPieces(folder.path() / "big", [&](std::span<const std::uint8_t> piece) {
    read.append(piece.begin(), piece.end());
    ++pieces;
  }));
  EXPECT_EQ(read, text);
  // If every piece but the last has the same size p, then three pieces for 2,500,000 bytes means
  // 833,334 ≤ p < 1,250,000.
  EXPECT_EQ(pieces, 3);
  // A missing file gives false, and the sink is never called.
  EXPECT_FALSE(Molt::ReadInPieces(folder.path() / "missing", [](auto) {}));
}

TEST(HashListTest, ReadsWhatItWritesAndRefusesWhatIsNoList) {
  // The second item holds a backslash, an ampersand, angle brackets and quotes, which must survive
  // writing and reading unchanged.
  const std::vector<Molt::HashListItem> items = {{"tessary.exe", "ab01"},
                                                 {"a\\b & <c>.dll", "\"q\""}};
  auto read = Molt::ReadHashList(Span(Molt::WriteHashList(items)));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].n, "a\\b & <c>.dll");
  EXPECT_EQ((*read)[1].h, "\"q\"");
  // Hand-written list: a comment, a self-closing f and an opened-and-closed f are all accepted,
  // and an attribute left out reads as an empty string.
  read = Molt::ReadHashList(Span("<files><!-- c --><f n=\"x\"/><f h=\"y\"></f></files>"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].h, "");
  EXPECT_EQ((*read)[1].n, "");
  // Refused: empty input, text that is not XML, an f element closed by the wrong tag, and a root
  // never closed.
  for (const char* bad : {"", "not xml", "<files><f n=\"x\"></files>", "<files>"})
    EXPECT_FALSE(Molt::ReadHashList(Span(bad))) << bad;
}

TEST(HashListTest, TheRootCarriesTheReleaseNumber) {
  std::uint64_t release = 99;
  // Written without a number, the list reads back with release 0, which overwrites the 99.
  ASSERT_TRUE(Molt::ReadHashList(Span(Molt::WriteHashList({{"a", "01"}})), &release));
  EXPECT_EQ(release, 0u);
  // 18446744073709551615 is the largest 64-bit value, so the full range must round-trip.
  const std::string numbered = Molt::WriteHashList({{"a", "01"}}, 18446744073709551615ull);
  auto read = Molt::ReadHashList(Span(numbered), &release);
  ASSERT_TRUE(read);
  EXPECT_EQ(release, 18446744073709551615ull);
  ASSERT_EQ(read->size(), 1u) << "the number is no file";
  EXPECT_EQ((*read)[0].n, "a");
  // Only plain decimal digits within 64 bits pass. Empty, letters, signs, a leading space, a
  // decimal point, hex and 2^64 itself, one past the largest value, are all refused.
  for (const char* bad : {"", "x", "-1", "+1", " 1", "1.0", "0x10", "18446744073709551616"}) {
    const std::string xml = std::string("<files release=\"") + bad + "\"><f n=\"a\" h=\"01\"/></files>";
    EXPECT_FALSE(Molt::ReadHashList(Span(xml), &release)) << bad;
  }
}

}  // namespace
