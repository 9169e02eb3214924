// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace testing_support {

/// The scriptable fake Copilot CLI: a scenario in, a log of what it received out.
class FakeCopilot {
 public:
  /// How the program under test names a file of this machine.
  using PathForProgram = std::function<std::string(const std::string&)>;

  explicit FakeCopilot(const nlohmann::json& scenario);
  /// The fake `program` (the Python one, or the one built for Windows), for a program under
  /// test that names files as `pathFor` says.
  FakeCopilot(const nlohmann::json& scenario, std::string program, PathForProgram pathFor);
  ~FakeCopilot();

  /// The environment that makes tessary (or a client) start this fake.
  std::map<std::string, std::string> Environment() const;
  PtySession::Options Options() const;
  std::string Path() const;

  /// Every request the fake received, in order.
  std::vector<nlohmann::json> Received() const;
  /// The command line and environment of the fake's starts.
  std::vector<nlohmann::json> Starts() const;
  /// The token the last start was given through --auth-token-env; empty without one.
  std::string TokenOfLastStart() const;

 private:
  std::vector<nlohmann::json> LogEntries(const char* key) const;
  std::string folder_;
  std::string program_;
  PathForProgram pathFor_;
};

}  // namespace testing_support
