// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

// In this order: the later Windows headers need what the first ones declare.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/tcp_connection.h"

namespace {

TEST(TcpPortsTest, AListeningAndAConnectedPortAreInUse) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  EXPECT_TRUE(platform::LocalTcpPortsInUse().count(port));

  // The connection end that the search must skip as well, and the bytes that cross it.
  std::unique_ptr<platform::TcpConnection> connection =
      platform::TcpConnection::Connect("127.0.0.1", uint16_t(port));
  ASSERT_TRUE(connection);
  SOCKET accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_TRUE(connection->Send("ping"));
  char buffer[8] = {};
  EXPECT_EQ(recv(accepted, buffer, sizeof buffer, 0), 4);
  send(accepted, "pong", 4, 0);
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "pong");
  // Interrupt ends a receive that waits, from another thread, at once.
  std::thread stopper([&] {
    Sleep(200);
    connection->Interrupt();
  });
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer), 0);
  stopper.join();
  EXPECT_FALSE(connection->Send("late"));
  closesocket(accepted);
  closesocket(listener);
  EXPECT_FALSE(platform::TcpConnection::Connect("127.0.0.1", uint16_t(port)));
}

}  // namespace
