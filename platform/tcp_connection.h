// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace platform {

/// One TCP connection to a server. One thread receives; any thread may send (callers keep
/// their messages whole) or interrupt. Closed when destroyed, which must not happen while
/// another thread uses it.
class TcpConnection {
 public:
  /// Connects to `host` (a name or a numeric IPv4 or IPv6 address) on `port`, with Nagle's
  /// delay off. Null when no address of the host takes the connection.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, std::uint16_t port);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  /// Sends all of `bytes`; false when the connection is gone or interrupted.
  bool Send(std::string_view bytes);
  /// Waits for bytes and returns how many came (at most `size`); 0 when the peer ended the
  /// connection or Interrupt was called, -1 on an error.
  long Receive(char* buffer, std::size_t size);
  /// From any thread: a Receive under way returns 0 at once, as does every later one, and
  /// later sends fail.
  void Interrupt();

  struct System;  // the system's own

 private:
  explicit TcpConnection(std::unique_ptr<System> system);
  std::unique_ptr<System> system_;
};

/// Every local port of an IPv4 TCP endpoint on this machine, in any state and of any
/// process (Linux: /proc/net/tcp; Windows: the extended TCP table).
std::set<int> LocalTcpPortsInUse();

}  // namespace platform
