// SPDX-License-Identifier: GPL-3.0-or-later
#include "ollama/ollama_conversation.h"

#include <nlohmann/json.hpp>

#include "copilot/session_protocol.h"
#include "ollama/http_reply.h"
#include "platform/tcp_connection.h"

using nlohmann::json;

namespace {

// Reported when no connection could be made for a prompt, and when the connection ends without an
// abort.
constexpr char kLost[] = "The connection to Ollama was lost.";
constexpr char kUnreadable[] = "Ollama sent a reply that could not be read.";

}  // namespace

OllamaConversation::OllamaConversation(std::shared_ptr<COPILOT_RAW> client, std::string model,
                                       bool streaming, OllamaEndpoint server)
    : client_(std::move(client)),
      model_(std::move(model)),
      streaming_(streaming),
      server_(std::move(server)) {}

// Close interrupts the connection and joins the receiver, so no thread still uses this object
// after destruction.
OllamaConversation::~OllamaConversation() { Close(); }

// Returns a copy of the shared pointer taken under the lock, so the caller keeps the connection
// alive even if Close resets link_ meanwhile.
std::shared_ptr<platform::TcpConnection> OllamaConversation::Link() const {
  std::lock_guard guard(linkLock_);
  return link_;
}

// The order matters: interrupting first makes the receiver's blocking Receive return, so the join
// below can finish; only then is the link dropped.
void OllamaConversation::Close() {
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Interrupt();
  if (receiver_.joinable()) receiver_.join();
  std::lock_guard guard(linkLock_);
  link_.reset();
}

// Close first, so at most one receiver thread exists. The thread captures its own copy of the
// shared pointer, keeping the connection alive for as long as it reads. receiving_ is set before
// the thread starts, so Send sees a live connection at once.
bool OllamaConversation::Open() {
  Close();
  std::shared_ptr<platform::TcpConnection> link =
      platform::TcpConnection::Connect(server_.host, uint16_t(server_.port));
  if (!link) return false;
  {
    std::lock_guard guard(linkLock_);
    link_ = link;
  }
  receiving_.store(true);
  receiver_ = std::thread([this, link] { Receive(*link); });
  return true;
}

// The counter is post-incremented: with requestCounter_ at 1, Send reads id "1", this body carries
// "id":"1", and the counter becomes 2. The request always asks for a non-streamed reply;
// streaming_ only decides whether deltas are shown.
std::string OllamaConversation::Body(const std::string& prompt) {
  std::string body = "{\"model\":\"" + EscapeJsonString(model_) + "\",";
  body += "\"prompt\":\"" + EscapeJsonString(prompt) + "\",";
  body += "\"id\":\"" + std::to_string(requestCounter_++) + "\",";
  // context_ is written by the receiver thread, so it is read under the same lock; it is raw JSON
  // from the last reply and is inserted unquoted.
  std::lock_guard queue(client_->queueLock);
  if (!context_.empty()) body += "\"context\":" + context_ + ",";
  return body + "\"stream\":false}";
}

void OllamaConversation::Send(const std::shared_ptr<PENDING_MESSAGE>& message) {
  if (!message) return;
  // A connection dropped by an abort or by the server is made again for the next prompt.
  if (!receiving_.load() && !Open()) {
    // The message is completed with an error under the queue lock, and waiters are woken so they
    // do not wait for a reply that cannot come.
    std::lock_guard queue(client_->queueLock);
    message->error = kLost;
    CompleteMessage(*message);
    client_->arrived.notify_all();
    return;
  }
  // Read before Body increments the counter, so this id matches the one in the body.
  std::string id = std::to_string(requestCounter_);
  std::string body = Body(message->prompt);
  std::string request =
      "POST /api/generate HTTP/1.1\r\nHost: " + server_.host + ":" + std::to_string(server_.port) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: keep-alive\r\n\r\n" + body;
  {
    // current_ is set before the request goes out, so a reply arriving at once finds its message.
    std::lock_guard queue(client_->queueLock);
    current_ = message;
    message->requestId = id;
    message->state = 1;
  }
  // A failed send shows as the connection's end, which the receiver reports.
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Send(request);
}

void OllamaConversation::Abort() {
  // The reply cannot be told apart from the next one's, so the connection goes with it.
  aborted_.store(true);
  if (std::shared_ptr<platform::TcpConnection> link = Link()) link->Interrupt();
}

// Anything that is not a JSON object is ignored. Each reply's "context" replaces the stored one,
// so the next prompt carries the latest memory.
void OllamaConversation::Handle(const std::string& body, std::string& answer) {
  json reply = ParsePeerJson(body);
  if (!reply.is_object()) return;
  std::lock_guard queue(client_->queueLock);
  if (reply.contains("response") && reply["response"].is_string()) {
    std::string text = reply["response"].get<std::string>();
    answer += text;
    // With streaming off the answer is shown once, when it is complete.
    if (streaming_ && current_) {
      auto piece = std::make_shared<COPILOT_MESSAGE>();
      piece->text = text;
      current_->contentDeltas.push_back(piece);
    }
  }
  if (reply.contains("context")) context_ = reply["context"].dump();
}

// Does nothing when no message is waiting, and clears current_, so each message is completed
// exactly once.
void OllamaConversation::Finish(const std::string& answer, const std::string& error) {
  std::lock_guard queue(client_->queueLock);
  if (!current_) return;
  current_->content = answer;
  current_->error = error;
  CompleteMessage(*current_);
  current_ = nullptr;
  client_->arrived.notify_all();
}

void OllamaConversation::Receive(platform::TcpConnection& link) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    long n = link.Receive(chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, size_t(n));
    std::vector<std::string> bodies;
    // Every complete reply body found in the buffer completes the current message: one reply per
    // prompt.
    bool readable = ExtractReplies(buffer, bodies);
    for (const std::string& body : bodies) {
      std::string answer;
      Handle(body, answer);
      Finish(answer, "");
    }
    if (!readable) {
      // Stop taking prompts before ending this one, so the next prompt connects afresh
      // instead of landing on this connection.
      receiving_.store(false);
      Finish("", kUnreadable);
      link.Interrupt();
      break;
    }
  }
  // exchange clears the abort flag, so an aborted connection ends with no error, while the next
  // connection's end reports kLost again.
  receiving_.store(false);
  Finish("", aborted_.exchange(false) ? "" : kLost);
}

// Returns null when the model is not among the listed Ollama models, when there is no client, or
// when the server cannot be reached.
std::shared_ptr<COPILOT_SESSION> OpenOllamaConversation(const std::string& model, bool streaming,
                                                        std::shared_ptr<COPILOT_RAW> client) {
  bool listed = false;
  for (const ModelInfo& info : OllamaModels()) listed = listed || info.id == model;
  if (!listed || !client) return nullptr;
  auto conversation =
      std::make_unique<OllamaConversation>(client, model, streaming, OllamaServer());
  if (!conversation->Open()) return nullptr;
  auto session = std::make_shared<COPILOT_SESSION>();
  session->model = model;
  session->client = client.get();
  session->local = std::move(conversation);
  return session;
}
