// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_copilot.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testing_support {

// Uses the program named by FAKE_COPILOT and passes every path through unchanged.
FakeCopilot::FakeCopilot(const nlohmann::json& scenario)
    : FakeCopilot(scenario, FAKE_COPILOT, [](const std::string& path) { return path; }) {}

FakeCopilot::FakeCopilot(const nlohmann::json& scenario, std::string program,
                         PathForProgram pathFor)
    : program_(std::move(program)), pathFor_(std::move(pathFor)) {
  // mkdtemp replaces the X's in place and creates a folder no other run can share.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/fake-copilot-XXXXXX";
  folder_ = mkdtemp(pattern.data());
  // A null scenario is written as an empty object, so the fake always finds valid JSON.
  std::ofstream(folder_ + "/scenario.json") << (scenario.is_null() ? "{}" : scenario.dump());
}

FakeCopilot::~FakeCopilot() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string FakeCopilot::Path() const { return pathFor_(program_); }

// Each path goes through pathFor_, so the program under test receives names it can open.
std::map<std::string, std::string> FakeCopilot::Environment() const {
  return {{"TESSARY_COPILOT_CLI", pathFor_(program_)},
          {"FAKE_COPILOT_SCRIPT", pathFor_(folder_ + "/scenario.json")},
          {"FAKE_COPILOT_LOG", pathFor_(folder_ + "/log.jsonl")}};
}

PtySession::Options FakeCopilot::Options() const {
  PtySession::Options options;
  options.environment = Environment();
  return options;
}

std::vector<nlohmann::json> FakeCopilot::LogEntries(const char* key) const {
  std::vector<nlohmann::json> entries;
  std::ifstream log(folder_ + "/log.jsonl");
  std::string line;
  while (std::getline(log, line)) {
    // Parsing without exceptions turns a torn or partial line into a discarded value, which
    // is_object rejects. That line is skipped rather than aborting the read.
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.contains(key)) entries.push_back(entry);
  }
  return entries;
}

std::vector<nlohmann::json> FakeCopilot::Received() const {
  std::vector<nlohmann::json> requests;
  for (const auto& entry : LogEntries("received")) requests.push_back(entry["received"]);
  return requests;
}

std::vector<nlohmann::json> FakeCopilot::Starts() const { return LogEntries("argv"); }

// Finds the flag in the last start's argv, then looks up the variable it names in that start's
// logged environment. The result is empty if either is missing.
std::string FakeCopilot::TokenOfLastStart() const {
  std::vector<nlohmann::json> starts = Starts();
  if (starts.empty()) return "";
  std::vector<std::string> argv = starts.back()["argv"];
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == "--auth-token-env") return starts.back()["environ"].value(argv[i + 1], "");
  return "";
}

}  // namespace testing_support
