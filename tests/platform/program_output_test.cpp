// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), 0755);
}

TEST(ProgramOutputTest, ProgramsAreFoundOnlyInAbsoluteFoldersOfPath) {
  test_support::TemporaryFolder folder;
  const fs::path work = folder.path() / "work";
  Program(work / "tool");  // what a folder Tessary was started in could hold
  Program(folder.path() / "bin" / "tool");
  fs::create_directories(folder.path() / "bin" / "folder-tool");
  const std::string saved = getenv("PATH");
  const fs::path start = fs::current_path();
  fs::current_path(work);
  setenv("PATH", (":.:" + folder.path().string() + "/bin").c_str(), 1);
  EXPECT_EQ(platform::FindProgram("tool"), (folder.path() / "bin" / "tool").string());
  EXPECT_EQ(platform::FindProgram("folder-tool"), "");
  EXPECT_EQ(platform::FindProgram("bin/tool"), "");
  setenv("PATH", ".", 1);
  EXPECT_EQ(platform::FindProgram("tool"), "");
  setenv("PATH", saved.c_str(), 1);
  fs::current_path(start);
}

TEST(ProgramOutputTest, OutputCountsOnlyFromAProgramThatSucceedsWithinItsBounds) {
  std::atomic<bool> cancelled{false};
  struct Case {
    const char* script;
    std::optional<std::string> output;
  } cases[] = {
      {"printf 'gho_x\\n'; printf 'more' >&2", "gho_x\n"},
      {"true", ""},
      {"echo gho_x; exit 3", std::nullopt},
      {"head -c 9000 /dev/zero", std::nullopt},      // over the 8 KB asked for
      {"exec sleep 30", std::nullopt},               // over the time
      {"sleep 30 & echo gho_x", std::nullopt},       // a helper left holding the output
      {"kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    platform::OutputLimits limits{300ms, 8192, &cancelled};
    EXPECT_EQ(platform::RunForOutput({"/bin/sh", "-c", c.script}, limits), c.output);
  }
  EXPECT_EQ(platform::RunForOutput({"/nonexistent/tool"}, {}), std::nullopt);
  cancelled.store(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::RunForOutput({"/bin/sh", "-c", "exec sleep 30"}, {10s, 8192, &cancelled}),
            std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
