// SPDX-License-Identifier: GPL-3.0-or-later
// The small parts of the updater: names, filter, hexadecimal hashes, the hash store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "molt/bytes.h"
#include "molt/difflib.h"
#include "molt/file_filter.h"
#include "molt/hash_cache.h"
#include "molt/molter.h"
#include "molt/names.h"
#include "molt/replacement_file.h"
#include "molt/sha256.h"
#include "molt/signature_cache.h"
#include "tests/molt/test_files.h"

namespace Molt {
namespace {

using molt_test::TempFolder;

// Names use the backslash as their separator. Refused: empty names, a leading separator, a ".." or
// "." segment, an empty segment from a doubled separator, a drive prefix, a trailing separator and
// a newline; "a..b" is fine because ".." is only part of a segment.
TEST(NamesTest, NamesThatLeaveTheFolderAreRefused) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"tessary", true},        {"sub\\a.txt", true}, {"a..b", true},          {"", false},
      {"\\etc\\passwd", false}, {"..\\x", false},     {"a\\..\\..\\x", false}, {"a\\.\\x", false},
      {"a\\\\x", false},        {"C:\\x", false},     {"a\\", false},          {"new\nline", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeName(c.name), c.safe) << c.name;
}

TEST(NamesTest, FindFileIgnoresCaseAndSeparatorAndRefusesBadNames) {
  Molter molter("/nowhere", {}, "http://127.0.0.1:1/molter/molter.php");
  // With true, an unknown name is added; the stored name keeps the given case but has '/' turned
  // into '\\'.
  UpdateFile* added = molter.FindFile("Sub/Tessary", true);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->name, "Sub\\Tessary");
  // Lookups ignore case and separator, and adding a name that exists returns the existing entry.
  EXPECT_EQ(molter.FindFile("sub\\TESSARY", false), added);
  EXPECT_EQ(molter.FindFile("SUB/tessary", true), added);
  EXPECT_EQ(molter.FindFile("other", false), nullptr);
  // Names that leave the folder give null even when adding is asked for, so the list keeps one
  // entry.
  EXPECT_EQ(molter.FindFile("../escape", true), nullptr);
  EXPECT_EQ(molter.FindFile("/etc/passwd", true), nullptr);
  EXPECT_EQ(molter.files.size(), 1u);
}

TEST(FileFilterTest, PatternsAreWholeNameExpressions) {
  // A pattern must match the whole name; with true only matching names are kept.
  const FileFilter only({"tessary.exe"}, true);
  EXPECT_FALSE(only.Excludes("tessary.exe"));
  EXPECT_FALSE(only.Excludes("tessaryXexe"));  // the dot is any character
  EXPECT_TRUE(only.Excludes("tessary.exe.bak"));
  const FileFilter leaveOut({".*\\.txt"}, false);
  EXPECT_TRUE(leaveOut.Excludes("a.txt"));
  EXPECT_FALSE(leaveOut.Excludes("a.bin"));
  // A pattern that fails to compile matches nothing, so with true every name, even its own text,
  // is excluded.
  const FileFilter broken({"(unclosed"}, true);
  EXPECT_TRUE(broken.Excludes("(unclosed"));
  // Escaping makes the dot literal, so the name matches only itself.
  const FileFilter exact({EscapeForPattern("tessary.exe")}, true);
  EXPECT_TRUE(exact.Excludes("tessaryXexe"));
}

TEST(HexTest, TwoDigitsPerByteAndALoneLastDigit) {
  EXPECT_EQ(FromHex("00ff1A"), (Bytes{0x00, 0xff, 0x1a}));
  // An odd count of digits makes the last digit a byte of its own: "abc" gives 0xab, 0x0c; a
  // non-hex digit gives no value.
  EXPECT_EQ(FromHex("abc"), (Bytes{0xab, 0x0c}));
  EXPECT_EQ(FromHex(""), Bytes{});
  EXPECT_FALSE(FromHex("zz"));
  EXPECT_EQ(ToHex(Bytes{0x01, 0xab}), "01ab");
}

class HashCacheTest : public ::testing::Test {
 protected:
  TempFolder temp;
  std::filesystem::path store = temp.path() / "cache/hashes";
  std::filesystem::path file = temp.path() / "big";
};

// Sleeping past the tick makes the cache trust the file's stamp and record its hash.
TEST_F(HashCacheTest, AnUnchangedFileIsNotReadAgain) {
  molt_test::WriteFile(file, molt_test::RandomBytes(10000, 1));
  // A file hashed within a tick of its last change is not trusted; let the tick pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    HashCache cache(store);
    EXPECT_EQ(cache.Hash(file), HashFile(file));
    cache.Save();
  }
  // Put a made-up hash in the store: a cache that trusts the file's stamp returns it.
  std::ifstream in(store);
  std::string line;
  std::getline(in, line);
  const std::string real = ToHex(*HashFile(file));
  const std::size_t at = line.find(real);
  ASSERT_NE(at, std::string::npos);
  // The hash's hex in the store is replaced with as many 'a's, which read back as 32 bytes of
  // 0xaa.
  line.replace(at, real.size(), std::string(real.size(), 'a'));
  in.close();
  std::ofstream(store) << line << "\n";
  // Getting the made-up hash back proves the fresh cache answered from the store without reading
  // the file.
  EXPECT_EQ(HashCache(store).Hash(file), Bytes(32, 0xaa));
}

TEST_F(HashCacheTest, ARewrittenFileIsReadAgainEvenWithItsOldTimes) {
  molt_test::WriteFile(file, molt_test::RandomBytes(10000, 1));
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    HashCache cache(store);
    cache.Hash(file);
    cache.Save();
  }
  // New content with the old access and modification times restored; the cache still hashes the
  // file again, so these two times are not all it compares.
  molt_test::WriteFile(file, molt_test::RandomBytes(10000, 2));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(HashCache(store).Hash(file), HashFile(file));
}

// A large file is signed as it is hashed; its signatures serve while its content stays, go
// when it changes, and damaged ones are not used.
TEST_F(HashCacheTest, ALargeFileIsSignedOnceAndItsSignaturesFollowItsContent) {
  // A file of exactly kSignAheadSize bytes gets its signatures kept when it is hashed.
  molt_test::WriteFile(file, molt_test::RandomBytes(kSignAheadSize, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const Bytes oldHash = *HashFile(file);
  {
    HashCache cache(store);
    EXPECT_EQ(cache.Hash(file), oldHash);
    cache.Save();
  }
  EXPECT_EQ(CachedSignatures(store, oldHash, kSignAheadSize), DIFFLIB::SignFile(file));
  // Signatures are looked up by hash and size together; a wrong size finds none.
  EXPECT_FALSE(CachedSignatures(store, oldHash, kSignAheadSize + 1));

  const std::filesystem::path kept = SignatureFolder(store) / ToHex(oldHash);
  Bytes damaged = *CachedSignatures(store, oldHash, kSignAheadSize);
  damaged.push_back(0);
  // The kept file is named by the hex of the content hash; one extra byte makes it unusable.
  molt_test::WriteFile(kept, damaged);
  EXPECT_FALSE(CachedSignatures(store, oldHash, kSignAheadSize));

  molt_test::WriteFile(file, molt_test::RandomBytes(kSignAheadSize, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    HashCache cache(store);
    cache.Hash(file);
    cache.Save();
  }
  // Hashing the rewritten file removes the signatures of its old content and keeps new ones.
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(CachedSignatures(store, *HashFile(file), kSignAheadSize), DIFFLIB::SignFile(file));
}

// A leftover goes as soon as its writer is gone, however fresh; one being written stays.
TEST(ReplacementFileTest, LeftoversOfInterruptedReplacementsGoUnlessBeingWritten) {
  TempFolder temp;
  const auto target = temp.path() / "tessary";
  molt_test::WriteFile(target, {1});
  // A killed child leaves one leftover for tessary; .tessary.molt-old is a second one, made an
  // hour old, and .other.molt-old belongs to another target.
  molt_test::LeaveKilledReplacement(target);
  molt_test::WriteFile(temp.path() / ".tessary.molt-old", {2});
  molt_test::WriteFile(temp.path() / ".other.molt-old", {4});
  std::filesystem::last_write_time(temp.path() / ".tessary.molt-old",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(molt_test::ListTree(temp.path()).size(), 4u);
  std::string why;
  auto live = ReplacementFile::Create(target, &why);
  ASSERT_TRUE(live) << why;
  // Both tessary leftovers go; the other target's file and the live replacement stay.
  RemoveStaleReplacements(target);
  const std::vector<std::string> left = molt_test::ListTree(temp.path());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0], ".other.molt-old");
  EXPECT_TRUE(left[1].starts_with(".tessary.molt-")) << "the one being written";
  EXPECT_EQ(left[2], "tessary");
  // Dropping the live replacement unfinished removes its temporary file too.
  live.reset();
  EXPECT_EQ(molt_test::ListTree(temp.path()), (std::vector<std::string>{".other.molt-old", "tessary"}));
}

}  // namespace
}  // namespace Molt
