// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/processor_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>

namespace {

// `what` names the case; `before` and `after` are the two stat texts, read in turn; `idle` is the
// expected idle share between them, or nothing when no share can be worked out.
struct Case {
  const char* what;
  const char* before;
  const char* after;
  std::optional<double> idle;
};

class ProcessorLoadTest : public testing::TestWithParam<Case> {
 protected:
  // Truncates the file, so each look reads only the latest text.
  void SetStat(const char* line) { std::ofstream(file_, std::ios::trunc) << line; }
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  const std::string file_ = testing::TempDir() + "stat." + std::to_string(getpid());
};

TEST_P(ProcessorLoadTest, IdleShareBetweenTwoLooks) {
  const Case& c = GetParam();
  // The path is read at each look, so the file can be written after construction.
  audio::ProcessorLoad load(file_);
  SetStat(c.before);
  EXPECT_EQ(load.IdleSinceLastLook(), std::nullopt) << "a first look has nothing to compare";
  SetStat(c.after);
  // For example, in the busy case the totals go from 1000 to 2810 and idle from 800 to 810, so the
  // share is 10 / 1810. Iowait counts as idle, steal counts as busy (100 / 400), and the guest
  // columns are left out of the total because user already holds them (100 / 200).
  const std::optional<double> idle = load.IdleSinceLastLook();
  ASSERT_EQ(idle.has_value(), c.idle.has_value());
  if (idle) {
    EXPECT_NEAR(*idle, *c.idle, 1e-9);
  }
  std::remove(file_.c_str());
}

// Columns: user nice system idle iowait irq softirq steal guest guest_nice.
INSTANTIATE_TEST_SUITE_P(
    Stat, ProcessorLoadTest,
    testing::Values(
        Case{"busy", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3\n",
             "cpu  1000 0 1000 810 0 0 0 0 0 0\ncpu0 1 2 3\n", 10.0 / 1810},
        Case{"waiting for disks is idle", "cpu 0 0 0 0 0 0 0 0", "cpu 100 0 0 50 50 0 0 0", 0.5},
        Case{"a host taking time is busy", "cpu 0 0 0 0 0 0 0 0", "cpu 0 0 0 100 0 0 0 300", 0.25},
        Case{"guest time is in user already", "cpu 0 0 0 0 0 0 0 0 0 0",
             "cpu 100 0 0 100 0 0 0 0 100 100", 0.5},
        Case{"an old kernel's four columns", "cpu 0 0 0 0", "cpu 30 0 10 60", 0.6},
        Case{"counters that did not move", "cpu 5 0 5 5", "cpu 5 0 5 5", std::nullopt},
        Case{"counters that went back", "cpu 50 0 50 50", "cpu 5 0 5 5", std::nullopt},
        Case{"not the total line", "cpu 0 0 0 0", "cpu0 10 0 0 10", std::nullopt},
        Case{"no numbers", "cpu 0 0 0 0", "cpu  x y z", std::nullopt},
        Case{"an empty file", "cpu 0 0 0 0", "", std::nullopt}),
    [](const auto& info) {
      // Test parameter names may hold only letters, digits and underscores, so only the label's
      // alphanumerics are kept: "waiting for disks is idle" becomes "waitingfordisksisidle".
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(ProcessorLoad, AFileThatCannotBeReadOrNoFileSaysNothing) {
  // A missing path and an empty one: neither the first look nor the second yields a share.
  for (const char* file : {"/nonexistent/stat", ""}) {
    audio::ProcessorLoad load(file);
    EXPECT_EQ(load.IdleSinceLastLook(), std::nullopt) << file;
    EXPECT_EQ(load.IdleSinceLastLook(), std::nullopt) << file;
  }
}

TEST(ProcessorLoad, AHypervisorIsToldByTheProcessorsFlags) {
  const std::string file = testing::TempDir() + "cpuinfo." + std::to_string(getpid());
  const struct {
    const char* cpuinfo;
    bool hypervisor;
  } cases[] = {
      {"processor\t: 0\nflags\t\t: fpu vme sse2 hypervisor lahf_lm\nbogomips\t: 4192\n", true},
      {"processor\t: 0\nflags\t\t: fpu vme sse2 lahf_lm\n", false},
      {"flags\t\t: fpu not_a_hypervisor\n", false},
      {"processor\t: 0\nhypervisor vendor\t: KVM\n", false},  // no flags line: not x86
      {"", false},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.cpuinfo;
    // True only when a flags line holds "hypervisor" as a whole word; a lookalike flag, or a
    // hypervisor line without a flags line, is not enough.
    EXPECT_EQ(audio::RunsUnderAHypervisor(file), c.hypervisor) << c.cpuinfo;
  }
  std::remove(file.c_str());
  // An unreadable file answers false.
  EXPECT_FALSE(audio::RunsUnderAHypervisor("/nonexistent/cpuinfo"));
}

}  // namespace
