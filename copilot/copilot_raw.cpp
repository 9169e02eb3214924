// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/copilot_raw.h"

#include <chrono>
#include <set>

#include "common/debug.h"
#include "common/peer_json.h"
#include "copilot/framing.h"
#include "copilot/session_protocol.h"
#include "platform/random_id.h"
#include "platform/tcp_connection.h"

using nlohmann::json;

namespace {

constexpr auto kConnectPatience = std::chrono::seconds(15);
constexpr auto kConnectRetry = std::chrono::milliseconds(100);
// A CLI that takes the connection and then says nothing is given up on after this.
constexpr auto kHandshakePatience = std::chrono::seconds(30);

// Every client alive, so the end of the program can close one that is still starting. Never
// destroyed: a client released during static destruction must still find it.
std::mutex& ClientsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<COPILOT_RAW*>& Clients() {
  static auto* clients = new std::set<COPILOT_RAW*>;
  return *clients;
}
// Set once the program ends: a client made after that launches nothing.
std::atomic<bool> everyClientClosed{false};

}  // namespace

COPILOT_RAW::COPILOT_RAW(std::string exePath_, uint32_t port_, const std::string& token,
                         int32_t launchMode_)
    : port(port_), exePath(std::move(exePath_)), launchMode(launchMode_) {
  {
    std::lock_guard guard(ClientsLock());
    Clients().insert(this);
    if (everyClientClosed.load()) closed_.store(true);
  }
  if (closed_.load()) return;
  Launch(token);
  if (launchMode == 0) Connect();
}

COPILOT_RAW::~COPILOT_RAW() {
  {
    std::lock_guard guard(ClientsLock());
    Clients().erase(this);
  }
  // Waking the receive call ends the receive thread; the connection is closed only after it.
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Interrupt();
  if (receiver.joinable()) receiver.join();
  SetLink(nullptr);
  if (process) process->Terminate();
}

void COPILOT_RAW::Launch(const std::string& token) {
  if (exePath.empty()) return;
  std::string tokenName = token.empty() ? "" : platform::NewUuid();
  arguments_ = ::LaunchArguments(exePath, tokenName, int(port), launchMode);
  std::vector<std::string> environment = platform::CurrentEnvironment();
  if (!token.empty()) environment.push_back(tokenName + "=" + token);
  // Without this secret the CLI would take commands from any local user through the port.
  connectionSecret_ = platform::RandomHex(32);
  environment.push_back("COPILOT_CONNECTION_TOKEN=" + connectionSecret_);
  process = std::make_unique<platform::ChildProcess>(arguments_, environment);
  if (!process->StartFailure().empty()) SetLaunchFailure(exePath + ": " + process->StartFailure());
}

void COPILOT_RAW::Connect() {
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  while (!closed_.load()) {
    std::shared_ptr<platform::TcpConnection> link =
        platform::TcpConnection::Connect(host, uint16_t(port));
    SetLink(link);
    if (closed_.load() && link) link->Interrupt();  // closed while connecting
    if (link) {
      connected_.store(true);
      receiver = std::thread([this, link] { ReceiveLoop(link); });
      Handshake outcome = ShakeHands();
      if (outcome == Handshake::Accepted) return;
      Disconnect();
      if (outcome == Handshake::Refused) {
        common::DebugLine("copilot: the CLI refused the connection handshake");
        return;
      }
      if (outcome == Handshake::Unanswered) {
        std::lock_guard guard(failureLock_);
        failure_ = "Copilot did not answer the connection handshake within 30 seconds.";
        return;
      }
      // A CLI that is still starting may drop a connection it took; the next one holds.
    }
    // There is no point waiting for a CLI that has exited.
    if (process && !process->Running()) {
      if (LaunchFailure().empty()) SetLaunchFailure(exePath + " ended before it took the connection");
      return;
    }
    if (!process || std::chrono::steady_clock::now() >= deadline) return;
    std::unique_lock pause(closeLock_);
    closeWake_.wait_for(pause, kConnectRetry, [this] { return closed_.load(); });
  }
}

void COPILOT_RAW::Close() {
  {
    std::lock_guard guard(closeLock_);
    closed_.store(true);
  }
  closeWake_.notify_all();
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Interrupt();
}

void CloseEveryClient() {
  std::lock_guard guard(ClientsLock());
  everyClientClosed.store(true);
  for (COPILOT_RAW* client : Clients()) client->Close();
}

void COPILOT_RAW::Disconnect() {
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Interrupt();
  receiver.join();
  SetLink(nullptr);
  connected_.store(false);
}

std::shared_ptr<platform::TcpConnection> COPILOT_RAW::Link() const {
  std::lock_guard guard(linkLock_);
  return link_;
}

void COPILOT_RAW::SetLink(std::shared_ptr<platform::TcpConnection> link) {
  std::lock_guard guard(linkLock_);
  link_ = std::move(link);
}

COPILOT_RAW::Handshake COPILOT_RAW::ShakeHands() {
  json answer = Request({{"jsonrpc", "2.0"},
                         {"id", NextId()},
                         {"method", "connect"},
                         {"params", {{"token", connectionSecret_}}}},
                        true, kHandshakePatience);
  if (answer.is_null() && connected_.load() && !closed_.load()) return Handshake::Unanswered;
  if (!answer.is_object()) return Handshake::Dropped;
  if (answer.contains("result")) return Handshake::Accepted;
  common::DebugLine("copilot: handshake answered " + answer.dump());
  // An older CLI without the handshake is used as it is.
  const json& error = answer.value("error", json::object());
  bool unknownMethod = error.is_object() && error.value("code", 0) == -32601;
  return unknownMethod ? Handshake::Accepted : Handshake::Refused;
}

std::string COPILOT_RAW::NextId() { return std::to_string(nextId.fetch_add(1)); }

bool COPILOT_RAW::SendFrame(const std::string& frame) {
  std::shared_ptr<platform::TcpConnection> link = Link();
  std::lock_guard guard(sendLock);  // frames from several threads stay whole
  return link && link->Send(frame);
}

bool COPILOT_RAW::TakeAnswer(const json& id, std::string& answer) {
  std::string wanted = id.dump();
  for (auto entry = inbox.begin(); entry != inbox.end(); ++entry) {
    if (entry->id != wanted) continue;
    answer = std::move(entry->body);
    inboxBytes_ -= answer.size();
    inbox.erase(entry);
    return true;
  }
  return false;
}

std::string COPILOT_RAW::Failure() const {
  std::lock_guard guard(failureLock_);
  return failure_;
}

std::string COPILOT_RAW::LaunchFailure() const {
  std::lock_guard guard(failureLock_);
  return launchFailure_;
}

void COPILOT_RAW::SetLaunchFailure(std::string why) {
  std::lock_guard guard(failureLock_);
  launchFailure_ = std::move(why);
}

json COPILOT_RAW::Request(const json& message, bool wait,
                          std::optional<std::chrono::milliseconds> patience) {
  std::string frame = MakeFrame(message.dump());
  if (!wait) {
    SendFrame(frame);
    return nullptr;
  }
  json id = message.value("id", json());
  std::lock_guard waiting(waitLock);
  std::unique_lock queue(queueLock);
  // Named before the answer can arrive, so that a flood cannot push it out of the inbox.
  awaited_ = id.dump();
  struct Forget {
    std::string& awaited;
    ~Forget() { awaited.clear(); }
  } forget{awaited_};
  queue.unlock();
  SendFrame(frame);
  queue.lock();
  if (!connected_.load()) return nullptr;
  std::string answer;
  auto deadline =
      std::chrono::steady_clock::now() + patience.value_or(std::chrono::milliseconds(0));
  for (;;) {
    if (TakeAnswer(id, answer)) return json::parse(answer, nullptr, false);
    if (!connected_.load()) return nullptr;
    uint64_t seen = arrivals_;
    auto changed = [&] { return arrivals_ != seen || !connected_.load(); };
    if (!patience) {
      arrived.wait(queue, changed);
    } else if (!arrived.wait_until(queue, deadline, changed)) {
      return nullptr;
    }
  }
}

void COPILOT_RAW::ClearInbox() {
  std::lock_guard queue(queueLock);
  inbox.clear();
  inboxBytes_ = 0;
}

void COPILOT_RAW::Append(const json& message, const std::string& body) {
  std::lock_guard queue(queueLock);
  std::string id = message.is_object() && message.contains("id") ? message["id"].dump() : "";
  inbox.push_back({std::move(id), body});
  inboxBytes_ += body.size();
  DropOldest();
  ++arrivals_;
  arrived.notify_all();
}

// Notifications nobody waits for would otherwise pile up for as long as the CLI sends them.
void COPILOT_RAW::DropOldest() {
  auto entry = inbox.begin();
  while ((inbox.size() > kInboxEntries || inboxBytes_ > kInboxBytes) && entry != inbox.end()) {
    if (!awaited_.empty() && entry->id == awaited_) {
      ++entry;
      continue;
    }
    inboxBytes_ -= entry->body.size();
    entry = inbox.erase(entry);
  }
}

void COPILOT_RAW::ReceiveLoop(std::shared_ptr<platform::TcpConnection> link) {
  std::string buffer;
  std::vector<std::string> bodies;
  char chunk[4096];
  for (;;) {
    long n = link->Receive(chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, size_t(n));
    bodies.clear();
    bool trusted = ExtractFrames(buffer, bodies);
    bool goodBodies = true;
    for (const std::string& body : bodies) {
      // A closed client reads no further: what a flood left in the socket is not our concern.
      if (closed_.load()) break;
      if (!(goodBodies = Dispatch(body))) break;
    }
    if (closed_.load()) break;
    if (!trusted || !goodBodies) {
      common::DebugLine(trusted ? "copilot: unreadable message, connection dropped"
                                : "copilot: bad frame length, connection dropped");
      break;
    }
  }
  common::DebugLine("copilot: connection ended");
  EndOfConnection();
}

void COPILOT_RAW::EndOfConnection() {
  std::lock_guard queue(queueLock);
  connected_.store(false);
  FailInFlight(*this);
  FinishQueued(nullptr);
  arrived.notify_all();
}

void COPILOT_RAW::FinishQueued(const std::shared_ptr<COPILOT_SESSION>& session) {
  std::lock_guard queue(queueLock);
  if (session) {
    FinishQueuedPrompts(*session);
  } else {
    for (const auto& each : sessions) FinishQueuedPrompts(*each);
  }
  arrived.notify_all();
}

// Returns false for a body that is not JSON or holds a value of the wrong type: the stream
// is no longer trusted.
bool COPILOT_RAW::Dispatch(const std::string& received) {
  std::lock_guard queue(queueLock);
  try {
    // A stray byte or half a surrogate pair costs one character, never the connection.
    bool standIns = false;
    std::string body = common::RepairJsonText(received, standIns);
    json message = json::parse(body);
    if (standIns) {
      json settled = message;
      SettleStandIns(settled, false);
      body = settled.dump();
      SettleStandIns(message, true);
    }
    std::string method = message.is_object() ? message.value("method", "") : "";
    if (method == "tool.call") {
      HandleToolCall(*this, message);
    } else if (method == "userInput.request") {
      HandleUserInputRequest(*this, message);
      return true;
    } else if (method == "permission.request") {
      if (message.contains("id"))
        Request({{"jsonrpc", "2.0"},
                 {"id", message["id"]},
                 {"result", {{"result", {{"kind", "approved"}}}}}},
                false);
      return true;
    } else if (method == "session.event" && message.contains("params") &&
               message["params"].contains("event") && message["params"]["event"].contains("type")) {
      if (HandleSessionEvent(*this, message, body)) return true;
    }
    Append(message, body);
    return true;
  } catch (const std::exception& error) {
    common::DebugLine(std::string("copilot: ") + error.what() + " in " + received.substr(0, 200));
    return false;
  }
}
