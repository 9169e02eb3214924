// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled programs on disk: what a damaged entry reads as, and the size bound.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "faust/engine/program_store.h"

namespace {

namespace fs = std::filesystem;
using faust_engine::ProgramStore;
using faust_engine::StoredProgram;

// Each test gets its own folder from mkdtemp, removed again in TearDown, so FileCount sees only
// what the store left there.
class ProgramStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable array, and
    // folder_ takes the rewritten name.
    char pattern[] = "/tmp/tessary-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Replace(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // Counts every directory entry, temporary files included; this is how the tests tell that a
  // write left nothing behind.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
  // The explicit length keeps the bytes after the embedded zero byte. Built from the pointer
  // alone, the machine code would stop there.
  const StoredProgram program_{"Tremolo", "0123abcd", std::string("\x7f" "ELF\0\x01\x02 code", 13)};
};

TEST_F(ProgramStoreTest, AnEntryReadsBackWholeAndNothingElseIsLeft) {
  ProgramStore store(folder_, 1 << 20);
  ASSERT_TRUE(store.Write("k1", program_));
  std::optional<StoredProgram> read = store.Read("k1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, program_.name);
  EXPECT_EQ(read->shaKey, program_.shaKey);
  EXPECT_EQ(read->machine, program_.machine);
  EXPECT_FALSE(store.Read("k2"));
  EXPECT_EQ(FileCount(), 1u) << "no temporary file stays behind";
}

// Each damage reads as no entry, and the entry is gone so the next compile replaces it.
TEST_F(ProgramStoreTest, ADamagedEntryIsRefusedAndRemoved) {
  // The store that writes the valid entry lives only inside this lambda, so the loop below reads
  // through a fresh store over the same folder.
  const std::string valid = [&] {
    ProgramStore store(folder_, 1 << 20);
    EXPECT_TRUE(store.Write("k1", program_));
    return Contents(store.EntryPath("k1"));
  }();
  // Offset of the first byte after the header line; several damages below are placed relative to
  // it.
  const size_t body = valid.find('\n') + 1;
  // Each damage returns a changed copy of the valid text. Twenty nines exceed the largest 64-bit
  // value, 18446744073709551615. 18446744073709551614 fits, but it is 2^64 − 2, so added to any
  // other size of 2 or more it wraps past zero.
  const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> damages = {
      {"empty", [](std::string) { return std::string(); }},
      {"truncated", [](std::string t) { return t.substr(0, t.size() - 3); }},
      {"header only", [&](std::string t) { return t.substr(0, body); }},
      {"longer", [](std::string t) { return t + "x"; }},
      {"code byte altered", [](std::string t) { t[t.size() - 2] ^= 1; return t; }},
      {"name altered", [&](std::string t) { t[body] = 't'; return t; }},
      {"digest altered", [](std::string t) { t[t.find(' ', 23) + 1] ^= 1; return t; }},
      {"sizes moved", [&](std::string t) { return t.replace(body - 7, 6, "6 9 13"); }},
      {"size past 64 bits", [&](std::string t) { return t.replace(body - 3, 2, "99999999999999999999"); }},
      {"sizes that wrap", [&](std::string t) { return t.replace(body - 3, 2, "18446744073709551614"); }},
      {"other layout", [](std::string t) { t[22] = '9'; return t; }},
  };
  ProgramStore store(folder_, 1 << 20);
  for (const auto& [what, damage] : damages) {
    Replace(store.EntryPath("k1"), damage(valid));
    // A refused entry must also be deleted, and Replace writes the next damaged file afresh each
    // time.
    EXPECT_FALSE(store.Read("k1")) << what;
    EXPECT_FALSE(fs::exists(store.EntryPath("k1"))) << what;
  }
  // A sound entry copied under another key is not that key's program.
  Replace(store.EntryPath("k2"), valid);
  // k2's file holds k1's bytes unchanged, so a sound entry must be tied to the key it was written
  // for.
  EXPECT_FALSE(store.Read("k2"));
  Replace(store.EntryPath("k1"), valid);
  // After all the refusals, the same store still reads a sound entry under its own key.
  EXPECT_TRUE(store.Read("k1"));
}

TEST_F(ProgramStoreTest, TheEntriesUsedLeastRecentlyGoBeyondTheBound) {
  const fs::path probe = folder_ / "probe";
  ProgramStore store(folder_, 1 << 20);
  ASSERT_TRUE(store.Write("probe", program_));
  // Every entry here stores program_, so the size E of this probe entry is the size of each later
  // one.
  const uintmax_t entry = fs::file_size(store.EntryPath("probe"));
  fs::remove(store.EntryPath("probe"));

  // The bound is 2.5·E: two entries fit, and a third pushes past it.
  ProgramStore bounded(folder_, 2 * entry + entry / 2);  // room for two
  const auto now = fs::file_time_type::clock::now();
  ASSERT_TRUE(bounded.Write("a", program_));
  // Write times are set back by hand, so the order by age is a, then b, whatever the clock
  // resolution.
  fs::last_write_time(bounded.EntryPath("a"), now - std::chrono::hours(3));
  ASSERT_TRUE(bounded.Write("b", program_));
  fs::last_write_time(bounded.EntryPath("b"), now - std::chrono::hours(2));
  // The read refreshes a's time, so when c is written, b (two hours old) is the least recent and
  // goes.
  ASSERT_TRUE(bounded.Read("a"));  // a use: now b is the oldest
  ASSERT_TRUE(bounded.Write("c", program_));
  EXPECT_TRUE(fs::exists(bounded.EntryPath("a")));
  EXPECT_FALSE(fs::exists(bounded.EntryPath("b")));
  EXPECT_TRUE(fs::exists(bounded.EntryPath("c")));

  // What a killed writer left counts too, and goes first when it is oldest.
  Replace(folder_ / "d.tmp-1", std::string(entry, 'x'));
  fs::last_write_time(folder_ / "d.tmp-1", now - std::chrono::hours(5));
  // With e there would be four files of size E against 2.5·E, so two go. The five-hour-old
  // leftover goes first, leaving two files.
  ASSERT_TRUE(bounded.Write("e", program_));
  EXPECT_FALSE(fs::exists(folder_ / "d.tmp-1"));
  EXPECT_EQ(FileCount(), 2u);

  // An entry larger than the whole bound is not kept at all.
  ProgramStore tiny(folder_, entry / 2);
  // A bound of E/2 cannot hold even one entry, so Write fails and leaves no file.
  EXPECT_FALSE(tiny.Write("f", program_));
  EXPECT_FALSE(fs::exists(tiny.EntryPath("f")));
}

}  // namespace
