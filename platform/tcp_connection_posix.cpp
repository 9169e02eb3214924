// SPDX-License-Identifier: GPL-3.0-or-later
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/tcp_connection.h"

namespace platform {

// interrupted is atomic because Interrupt runs on a different thread from Receive and Send.
struct TcpConnection::System {
  int fd = -1;
  std::atomic<bool> interrupted{false};
};

TcpConnection::TcpConnection(std::unique_ptr<System> system) : system_(std::move(system)) {}

// The socket is closed only here; Interrupt merely shuts it down, so the descriptor stays valid
// while another thread still uses it.
TcpConnection::~TcpConnection() { close(system_->fd); }

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as decimal digits, so no service lookup is needed; with no family set, IPv4
  // and IPv6 addresses both come back and are tried in order.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
  int fd = -1;
  // Stops at the first address that connects; a socket whose connect fails is closed before the
  // next one is tried.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // SOCK_CLOEXEC keeps the socket out of programs this process runs.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return nullptr;
  int one = 1;
  // A failure here is ignored: the connection works, only with Nagle's delay.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto system = std::make_unique<System>();
  system->fd = fd;
  return std::unique_ptr<TcpConnection>(new TcpConnection(std::move(system)));
}

bool TcpConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (system_->interrupted.load()) return false;
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a SIGPIPE that would end the process.
    ssize_t n = send(system_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

long TcpConnection::Receive(char* buffer, std::size_t size) {
  for (;;) {
    // Checked before every recv, so after Interrupt each call returns 0 without touching the
    // socket.
    if (system_->interrupted.load()) return 0;
    ssize_t n = recv(system_->fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returns 0 at the end of the stream, which is also what a receive woken by Interrupt's
    // shutdown reads.
    return n < 0 ? -1 : long(n);
  }
}

void TcpConnection::Interrupt() {
  system_->interrupted.store(true);
  // Wakes a receive under way: it reads the end of the stream.
  shutdown(system_->fd, SHUT_RDWR);
}

// After the title line, each line has a slot, then the local address as hex "ADDRESS:PORT":
// "0100007F:1F90" gives port 0x1F90 = 8080. An unreadable file yields an empty set.
std::set<int> LocalTcpPortsInUse() {
  std::set<int> ports;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    try {
      // A field stoi cannot read throws, and that line is skipped.
      ports.insert(std::stoi(local.substr(colon + 1), nullptr, 16));
    } catch (const std::exception&) {
    }
  }
  return ports;
}

}  // namespace platform
