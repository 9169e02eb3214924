// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the port and the command line the CLI is started with.
#include "copilot/copilot_raw.h"
#include "platform/tcp_connection.h"

int FindFreePort(int first) {
  int candidate = first;
  // The table is read afresh for every candidate: ports come and go while we look.
  while (candidate < 65536 && platform::LocalTcpPortsInUse().count(candidate)) ++candidate;
  return candidate;
}

std::vector<std::string> LaunchArguments(const std::string& exePath, const std::string& tokenName,
                                         int port, int32_t launchMode) {
  std::vector<std::string> args = {exePath, "--no-auto-update"};
  if (!tokenName.empty()) args.insert(args.end(), {"--auth-token-env", tokenName});
  if (launchMode == 0) {
    args.insert(args.end(),
                {"--acp", "--port", std::to_string(port), "--log-level", "info", "--headless"});
  } else {
    args.insert(args.end(), {"--log-level", "all"});
  }
  return args;
}
