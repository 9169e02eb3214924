// SPDX-License-Identifier: GPL-3.0-or-later
// A blob built into the test program, found by name and written out to run from.
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/random_id.h"
#include "platform/unpack.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResourcesTest, ABlobIsFoundWithItsDigestAndUnpackedOnce) {
  std::optional<platform::Resource> blob = platform::FindResource("TEST_BLOB");
  ASSERT_TRUE(blob);
  const std::string expected = Contents(TEST_BLOB_FILE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->data), blob->size), expected);
  EXPECT_EQ(blob->sha256, TEST_BLOB_DIGEST);
  EXPECT_FALSE(platform::FindResource("NO_SUCH_BLOB"));

  // On Linux the unpack folder follows XDG_DATA_HOME; Windows' ProgramData is the machine's,
  // so the file gets a name of its own there.
  test_support::TemporaryFolder home;
  test_support::SetEnvironment("XDG_DATA_HOME", home.path().string().c_str());
  const std::string name = "tessary-test-" + platform::RandomHex(6) + ".bin";
  std::string error;
  std::optional<std::filesystem::path> file = platform::UnpackResource("TEST_BLOB", name, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->parent_path(), platform::UnpackFolder());
  EXPECT_EQ(Contents(*file), expected);
  const auto written = std::filesystem::last_write_time(*file);
  EXPECT_EQ(platform::UnpackResource("TEST_BLOB", name, &error), file);
  EXPECT_EQ(std::filesystem::last_write_time(*file), written)
      << "the same bytes are not written again";
  EXPECT_FALSE(platform::UnpackResource("NO_SUCH_BLOB", name, &error));
  EXPECT_EQ(error, "this build carries no NO_SUCH_BLOB");
  std::filesystem::remove(*file);
  test_support::ClearEnvironment("XDG_DATA_HOME");
}

}  // namespace
