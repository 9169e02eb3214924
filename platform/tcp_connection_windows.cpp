// SPDX-License-Identifier: GPL-3.0-or-later
// In this order: the later Windows headers need what the first ones declare.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/tcp_connection.h"

namespace platform {

// Receiving is overlapped, waited for beside an event that Interrupt sets: neither shutting
// a socket down nor closing its handle reliably ends a receive that blocks on another thread
// (under Wine neither does). Sends block as usual.
struct TcpConnection::System {
  SOCKET socket = INVALID_SOCKET;
  HANDLE received = WSACreateEvent();
  HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> stopped{false};
  ~System() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    WSACloseEvent(received);
    CloseHandle(interrupted);
  }
};

namespace {

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

TcpConnection::TcpConnection(std::unique_ptr<System> system) : system_(std::move(system)) {}

TcpConnection::~TcpConnection() = default;

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, std::uint16_t port) {
  if (!StartWinsock()) return nullptr;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
  SOCKET socket = INVALID_SOCKET;
  for (addrinfo* a = found; a && socket == INVALID_SOCKET; a = a->ai_next) {
    socket = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket != INVALID_SOCKET && connect(socket, a->ai_addr, int(a->ai_addrlen)) != 0) {
      closesocket(socket);
      socket = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (socket == INVALID_SOCKET) return nullptr;
  BOOL one = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  auto system = std::make_unique<System>();
  system->socket = socket;
  return std::unique_ptr<TcpConnection>(new TcpConnection(std::move(system)));
}

bool TcpConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (system_->stopped.load()) return false;
    const int n =
        send(system_->socket, bytes.data(), int(std::min<size_t>(bytes.size(), 1 << 30)), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

long TcpConnection::Receive(char* buffer, std::size_t size) {
  if (system_->stopped.load()) return 0;
  WSABUF piece{ULONG(std::min<size_t>(size, 1 << 30)), buffer};
  DWORD got = 0, flags = 0;
  WSAOVERLAPPED overlapped{};
  overlapped.hEvent = system_->received;
  WSAResetEvent(system_->received);
  if (WSARecv(system_->socket, &piece, 1, &got, &flags, &overlapped, nullptr) == 0)
    return long(got);
  if (WSAGetLastError() != WSA_IO_PENDING) return -1;
  HANDLE waits[] = {system_->received, system_->interrupted};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    CancelIoEx(reinterpret_cast<HANDLE>(system_->socket), &overlapped);
  }
  // The receive is complete or cancelled before its buffer and record go out of scope.
  if (!WSAGetOverlappedResult(system_->socket, &overlapped, &got, TRUE, &flags))
    return system_->stopped.load() ? 0 : -1;
  return long(got);
}

void TcpConnection::Interrupt() {
  system_->stopped.store(true);
  SetEvent(system_->interrupted);
}

std::set<int> LocalTcpPortsInUse() {
  std::set<int> ports;
  std::vector<char> table;
  DWORD size = 0;
  // The table can grow between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE,
                                       AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR && !table.empty()) {
      const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
      for (DWORD k = 0; k < rows->dwNumEntries; ++k)
        ports.insert(ntohs(static_cast<u_short>(rows->table[k].dwLocalPort)));
      return ports;
    }
    if (result != ERROR_INSUFFICIENT_BUFFER && result != NO_ERROR) return ports;
    table.resize(size);
  }
  return ports;
}

}  // namespace platform
