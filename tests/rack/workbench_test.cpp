// SPDX-License-Identifier: GPL-3.0-or-later
// Capturing code from answers and the index rule every workbench command uses.
#include <gtest/gtest.h>

#include "rack/workbench.h"

namespace {

// Each answer goes through ExtractFaustCode. Only a block opened by the faust marker counts, and
// spaces after the marker are skipped. The code runs from past the marker's line ending up to the
// next fence, even one on the same line, and a CRLF inside it is kept. An empty block, an unclosed
// block, a bare marker, another language's fence or empty text all give nothing.
TEST(ExtractFaustCodeTest, TakesTheFirstFaustBlockUpToItsOwnFence) {
  struct Case {
    const char* answer;
    const char* code;  // null: nothing captured
  };
  const Case cases[] = {
      {"Here:\n```faust\nprocess = _;\n```\nEnjoy.", "process = _;\n"},
      // Prose and other blocks after the faust block are not code.
      {"```faust\nprocess = *(0.5);\n```\nThen run:\n```sh\nfaust x.dsp\n```\n",
       "process = *(0.5);\n"},
      {"```faust\r\nprocess = _;\r\n```", "process = _;\r\n"},
      {"```faust  \nprocess = _;```", "process = _;"},
      {"```faust\n```\nmore", nullptr},   // marker directly followed by the closing fence
      {"```faust\nprocess = _;\n", nullptr},  // no closing fence
      {"```faust", nullptr},
      {"no code at all", nullptr},
      {"```cpp\nint x;\n```", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> code = ExtractFaustCode(c.answer);
    // A null expected code means the optional must be empty. Otherwise the ASSERT ends the test
    // before an empty optional could be dereferenced.
    if (!c.code) {
      EXPECT_FALSE(code) << c.answer;
    } else {
      ASSERT_TRUE(code) << c.answer;
      EXPECT_EQ(*code, c.code) << c.answer;
    }
  }
}

// WorkbenchIndex turns a one-based word into a zero-based position among count entries: "3" of 3
// gives 2, and a leading plus is accepted. Words too long for any integer are still told apart by
// sign, below one or past the end. Any space, trailing letter or lone sign is not a number.
TEST(WorkbenchIndexTest, OnlyWholeNumbersFromOneNameEntries) {
  using enum IndexProblem;
  struct Case {
    const char* word;
    size_t count;
    std::optional<size_t> position;
    IndexProblem problem;
  };
  const Case cases[] = {
      {"1", 3, 0, kNone},
      {"3", 3, 2, kNone},
      {"+2", 3, 1, kNone},
      {"0", 3, std::nullopt, kBelowOne},
      {"-1", 3, std::nullopt, kBelowOne},
      {"-99999999999999999999", 3, std::nullopt, kBelowOne},
      {"4", 3, std::nullopt, kPastTheEnd},
      {"1", 0, std::nullopt, kPastTheEnd},
      {"99999999999999999999", 3, std::nullopt, kPastTheEnd},
      {"1x", 3, std::nullopt, kNotANumber},
      {" 2", 3, std::nullopt, kNotANumber},
      {"abc", 3, std::nullopt, kNotANumber},
      {"-", 3, std::nullopt, kNotANumber},
      {"", 3, std::nullopt, kNotANumber},
  };
  for (const Case& c : cases) {
    // Each case checks the returned position and the reported problem together, so a refused word
    // must give nullopt along with its own reason, and a good word must leave kNone.
    IndexProblem problem = kNone;
    EXPECT_EQ(WorkbenchIndex(c.word, c.count, &problem), c.position) << c.word;
    EXPECT_EQ(problem, c.problem) << c.word;
  }
}

}  // namespace
