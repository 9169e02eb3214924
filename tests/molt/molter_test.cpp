// SPDX-License-Identifier: GPL-3.0-or-later
// The updater against the real update server on loopback.
#include "molt/molter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "molt/difflib.h"
#include "molt/hash_cache.h"
#include "molt/release_number.h"
#include "molt/sha256.h"
#include "molt/signature_cache.h"

#include "tests/molt/update_fixture.h"

namespace molt_test {
namespace {

using Molt::FileFilter;
using Molt::Molter;

// Each test below keeps the order the fixture needs: add files to the release, Publish,
// StartServer, and only then MakeMolter and Run.
class MolterTest : public UpdateFixture {};

// Both files are added with installed set, so the installation already matches the release and the
// run should stop after its first request.
TEST_F(MolterTest, NothingDiffersAfterOneRequest) {
  AddFile("tessary", RandomBytes(50000, 1), true);
  AddFile("lib/data.bin", RandomBytes(3000, 2), true);
  Publish();
  StartServer();
  EXPECT_EQ(MakeMolter()->Run(nullptr), Molt::kNothingDiffers);
  // Once one line has arrived, exactly one is expected, the hashes request; the line records
  // status 200 and ends with a byte count.
  const auto lines = LogLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" hashes 200 "), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" bytes")) << lines[0];
}

// readme.txt is installed with seed 3 but released with seed 2, so it differs; tessary matches.
TEST_F(MolterTest, OnlyAFilteredOutFileDiffers) {
  AddFile("tessary", RandomBytes(50000, 1), true);
  AddFile("readme.txt", RandomBytes(100, 2), false);
  WriteFile(install() / "readme.txt", RandomBytes(100, 3));
  Publish();
  StartServer();
  // With true, only names matching the pattern are kept, so readme.txt is left out and the run
  // reports that only filtered-out files differ.
  const FileFilter filter({"tessary"}, true);
  EXPECT_EQ(MakeMolter()->Run(&filter), Molt::kOnlyFilteredDiffer);
  // A single logged request shows no signatures or patch were asked for.
  EXPECT_EQ(LogLines(1).size(), 1u);
  // The filtered-out file keeps its installed content.
  EXPECT_EQ(ReadFile(install() / "readme.txt"), RandomBytes(100, 3));
}

// sub/new.bin is not installed, so there is nothing to diff against, and its one request covers
// the whole file.
TEST_F(MolterTest, AMissingFileIsDownloadedWhole) {
  const Molt::Bytes content = RandomBytes(70000, 4);
  AddFile("sub/new.bin", content, false);
  AddFile("tessary", RandomBytes(5000, 5), true);
  Publish();
  StartServer();
  auto molter = MakeMolter();
  std::vector<int> stages;
  // The value set here comes back as the callback's last argument; only calls carrying it are
  // counted.
  molter->progressValue = 7;
  molter->progress = [&stages](int stage, std::uint64_t, std::int64_t, std::uintptr_t value) {
    // A stage is recorded only when it differs from the last one recorded, so many calls within
    // one stage collapse into a single entry and the vector shows the order of stages.
    if (value == 7 && (stages.empty() || stages.back() != stage)) stages.push_back(stage);
  };
  EXPECT_EQ(molter->Run(nullptr), Molt::kUpdated);
  EXPECT_EQ(stages, (std::vector<int>{Molt::kStageHashes, Molt::kStageSigs, Molt::kStagePatch}));
  EXPECT_EQ(ReadFile(install() / "sub/new.bin"), content);
  const Molt::UpdateFile* file = molter->FindFile("sub/new.bin", false);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->requests.size(), 1u);
  EXPECT_EQ(file->requests[0].length, Molt::kWholeFile);
  // Three logged requests, one per stage: hashes, signatures, patch.
  EXPECT_EQ(LogLines(3).size(), 3u);
}

TEST_F(MolterTest, AChangeInTheMiddleOfALargeFileCostsAFewChunks) {
  // 20 MiB (20 << 20 bytes) of old content, with 1024 new bytes overwritten at 10 MiB; the file
  // keeps its length.
  Molt::Bytes old = RandomBytes(20u << 20, 6);
  Molt::Bytes changed = old;
  const Molt::Bytes patch = RandomBytes(1024, 7);
  std::copy(patch.begin(), patch.end(), changed.begin() + (10u << 20));
  WriteFile(install() / "tessary", old);
  // A mode other than the default is set so the check after the run shows the replaced file keeps
  // it.
  chmod((install() / "tessary").c_str(), 0750);
  AddFile("tessary", changed, false);
  Publish();
  StartServer();
  auto molter = MakeMolter();
  EXPECT_EQ(molter->Run(nullptr), Molt::kUpdated);
  EXPECT_EQ(ReadFile(install() / "tessary"), changed);
  struct stat status;
  ASSERT_EQ(stat((install() / "tessary").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  // Called only to wait until all three requests are logged, so BytesSent reads a complete log.
  LogLines(3);
  // A single 1 KiB change must cost the patch answer less than sixteen horizons and the whole run
  // less than 1 MiB received, not the 20 MiB file.
  EXPECT_LT(BytesSent("patch"), 16u * Molt::DIFFLIB::kHorizon);
  EXPECT_LT(molter->received, 1u << 20);
  // Nothing but the file itself is left in the installation.
  EXPECT_EQ(ListTree(install()), std::vector<std::string>{"tessary"});
}

// An installed program that has started before has its executable's signatures in the
// hash store; the update takes them from there and comes out the same.
TEST_F(MolterTest, SignaturesKeptInTheHashStoreServeTheUpdate) {
  // Unlike the overwrite above, 700 bytes are inserted, shifting everything after offset
  // 3,000,000.
  const Molt::Bytes old = RandomBytes(Molt::kSignAheadSize + 5000, 9);
  Molt::Bytes changed = old;
  changed.insert(changed.begin() + 3000000, 700, 0x5a);
  WriteFile(install() / "tessary", old);
  AddFile("tessary", changed, false);
  Publish();
  StartServer();
  const std::filesystem::path store = temp.path() / "hashes";
  // The store trusts a hash only when its file had not changed within a tick before.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    // Hashing through the cache and saving it writes the store; for a file this large it also
    // keeps signatures, which the assertion after the block checks.
    Molt::HashCache cache(store);
    cache.Hash(install() / "tessary");
    cache.Save();
  }
  ASSERT_TRUE(Molt::CachedSignatures(store, Molt::HashBytes(old), old.size()));
  auto molter = MakeMolter();
  // Pointing the Molter at the store lets it take the old file's signatures from there.
  molter->hashStore = store;
  EXPECT_EQ(molter->Run(nullptr), Molt::kUpdated);
  EXPECT_EQ(ReadFile(install() / "tessary"), changed);
  LogLines(3);
  EXPECT_LT(BytesSent("patch"), 16u * Molt::DIFFLIB::kHorizon);
}

TEST_F(MolterTest, ARebuiltFileWithTheWrongHashIsNeverWritten) {
  const Molt::Bytes old = RandomBytes(200000, 8);
  Molt::Bytes changed = old;
  // One byte at offset 100000 is flipped in the released content.
  changed[100000] ^= 0xff;
  WriteFile(install() / "tessary", old);
  AddFile("tessary", changed, false);
  Publish();
  // The server hands out blocks of another file than the one it lists.
  Molt::Bytes other = changed;
  // The served file differs from the listed one at the same offset, so a rebuild from its blocks
  // cannot have the listed hash.
  other[100000] ^= 0x0f;
  WriteFile(published() / "files/tessary", other);
  StartServer();
  EXPECT_EQ(MakeMolter()->Run(nullptr), Molt::kRebuildFailed);
  // The installed file stays untouched and nothing is left beside it.
  EXPECT_EQ(ReadFile(install() / "tessary"), old);
  EXPECT_EQ(ListTree(install()), std::vector<std::string>{"tessary"});
}

// The new file is written while it is still being read and hashed; a write that fails
// half-way (a full disk) must fail the run with the old file whole and nothing beside it.
TEST_F(MolterTest, ARebuiltFileThatCannotBeWrittenLeavesTheOldOne) {
  // A 12 MiB file changed at 6 MiB; with a 4 MiB limit, writing the rebuilt file fails part-way
  // through.
  const Molt::Bytes old = RandomBytes(12u << 20, 10);
  Molt::Bytes changed = old;
  changed[6u << 20] ^= 0xff;
  WriteFile(install() / "tessary", old);
  AddFile("tessary", changed, false);
  Publish();
  StartServer();
  auto molter = MakeMolter();
  {
    // The limit lives only for this block, so the reads and listings after it run without it.
    const FileSizeLimit limit(4u << 20);
    EXPECT_EQ(molter->Run(nullptr), Molt::kRebuildFailed);
  }
  EXPECT_EQ(ReadFile(install() / "tessary"), old);
  EXPECT_EQ(ListTree(install()), std::vector<std::string>{"tessary"});
}

TEST_F(MolterTest, SignedListsAreCheckedAgainstTheBuiltInKey) {
  TempFolder keys;
  std::string error;
  auto key = Molt::SigningKey::Generate(keys.path() / "right.pem", &error);
  auto other = Molt::SigningKey::Generate(keys.path() / "other.pem", &error);
  ASSERT_TRUE(key && other) << error;
  const Molt::Bytes publicKey = *Molt::ReadPublicKey(key->PublicKeyHex());
  const Molt::Bytes old = RandomBytes(30000, 9);
  const Molt::Bytes changed = RandomBytes(30000, 10);
  WriteFile(install() / "tessary", old);
  AddFile("tessary", changed, false);
  StartServer();
  // Three cases: an unsigned list, one signed by another key, and one signed by the key the client
  // holds; only the last is accepted.
  const struct {
    const Molt::SigningKey* signer;
    std::int32_t result;
  } cases[] = {{nullptr, Molt::kNoHashList}, {&*other, Molt::kNoHashList}, {&*key, Molt::kUpdated}};
  for (const auto& c : cases) {
    // Each case republishes the same release with its own signer.
    Publish(c.signer);
    EXPECT_EQ(MakeMolter(publicKey)->Run(nullptr), c.result);
    EXPECT_EQ(ReadFile(install() / "tessary"), c.result == Molt::kUpdated ? changed : old);
  }
}

// A hostile server hands back an older signed release to hold back the fix of a newer one.
TEST_F(MolterTest, AClientWithAKeyRefusesAnOlderSignedListReplayed) {
  std::string error;
  // Both publications below are signed with this one key, so only the release number tells them
  // apart.
  auto key = Molt::SigningKey::Generate(temp.path() / "key.pem", &error);
  ASSERT_TRUE(key) << error;
  const Molt::Bytes publicKey = *Molt::ReadPublicKey(key->PublicKeyHex());
  const std::filesystem::path record = temp.path() / "state" / "release";
  const Molt::Bytes first = RandomBytes(30000, 21), second = RandomBytes(30000, 22);
  WriteFile(install() / "tessary", RandomBytes(30000, 20));
  AddFile("tessary", first, false);
  Publish(&*key);
  const std::filesystem::path older = temp.path() / "older";
  // The first signed publication is copied aside before the second replaces it.
  std::filesystem::copy(published(), older, std::filesystem::copy_options::recursive);
  AddFile("tessary", second, false);
  Publish(&*key);
  StartServer();
  // Each call makes a fresh Molter sharing the same release record, as a later start of the same
  // client would.
  auto client = [&] {
    auto molter = MakeMolter(publicKey);
    molter->releaseRecord = record;
    return molter;
  };
  ASSERT_EQ(client()->Run(nullptr), Molt::kUpdated);
  // The second publication was accepted under release number 2, which the record now holds.
  EXPECT_EQ(Molt::HighestAcceptedRelease(record), 2u);

  // The server now holds the first publication again, signature and all.
  std::filesystem::remove_all(published());
  std::filesystem::copy(older, published(), std::filesystem::copy_options::recursive);
  // The replayed first publication carries a valid signature, yet the record's higher number makes
  // the client refuse it.
  EXPECT_EQ(client()->Run(nullptr), Molt::kNoHashList);
  EXPECT_EQ(ReadFile(install() / "tessary"), second);
  EXPECT_EQ(Molt::HighestAcceptedRelease(record), 2u);
  // What stops it is the remembered number: a client that never took the newer list goes back.
  EXPECT_EQ(MakeMolter(publicKey)->Run(nullptr), Molt::kUpdated);
  EXPECT_EQ(ReadFile(install() / "tessary"), first);
}

// A client built without a public key accepts an unsigned list.
TEST_F(MolterTest, AnUnsignedListStillServesWithoutAKey) {
  AddFile("tessary", RandomBytes(3000, 11), false);
  Publish();
  StartServer();
  EXPECT_EQ(MakeMolter()->Run(nullptr), Molt::kUpdated);
}

TEST_F(MolterTest, AnswersBeyondTheLimitsAreRefused) {
  const Molt::Bytes old = RandomBytes(300000, 12);
  WriteFile(install() / "tessary", old);
  AddFile("tessary", RandomBytes(300000, 13), false);
  Publish();
  StartServer();
  auto hashes = MakeMolter();
  // Only the hashes limit is lowered here; at 100 bytes the list is refused.
  hashes->limits.hashesAnswer = 100;
  EXPECT_EQ(hashes->Run(nullptr), Molt::kNoHashList);
  auto patch = MakeMolter();
  // A fresh Molter keeps the default hashes limit; a patch for 300000 bytes of unrelated content
  // is over 100000, so the download fails.
  patch->limits.patchAnswer = 100000;
  EXPECT_EQ(patch->Run(nullptr), Molt::kDownloadFailed);
  // Neither refused run changed the installed file.
  EXPECT_EQ(ReadFile(install() / "tessary"), old);
}

}  // namespace
}  // namespace molt_test
