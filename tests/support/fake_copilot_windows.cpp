// SPDX-License-Identifier: GPL-3.0-or-later
// The scriptable stand-in for the Copilot CLI as a Windows program, for tessary.exe under
// Wine: Wine gives no handle to wait on for a Linux program. It reads the same scenario as
// fake_copilot.py (FAKE_COPILOT_SCRIPT) and writes the same log (FAKE_COPILOT_LOG), for the
// keys the Windows tests use: authenticated, authenticated_with_token, models, quota,
// create_error, answers (steps "event", "sleep", "hold", "die") and require_secret.
// In this order: the later Windows headers need what the first ones declare.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Filled in by wmain before the first connection is accepted, then only read by the threads.
json scenario = json::object();
// Serialises appends from all connection and answer threads, so log lines do not interleave.
std::mutex logLock;

std::string Narrow(const wchar_t* text) {
  // The first call measures the length including the terminator; the string is made one byte
  // shorter to hold only the text.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Log(const json& entry) {
  const std::string path = Environment("FAKE_COPILOT_LOG");
  // Without FAKE_COPILOT_LOG, nothing is logged.
  if (path.empty()) return;
  std::lock_guard guard(logLock);
  std::ofstream(path, std::ios::app) << entry.dump() << "\n";
}

// One per accepted socket. Reads Content-Length-framed JSON-RPC requests, answers each one, and
// runs each prompt's script on a thread of its own.
class Connection {
 public:
  Connection(SOCKET socket, std::vector<std::string> args)
      : socket_(socket), args_(std::move(args)) {
    // Unless the scenario sets require_secret to false, every method but connect is refused until
    // connect gives the right token.
    authorised_ = !scenario.value("require_secret", true);
    if (scenario.contains("answers")) answers_ = scenario["answers"];
  }

  void Run() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      // A closed or failed socket ends the connection; any partial frame is dropped.
      int n = recv(socket_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, size_t(n));
      for (;;) {
        size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) break;
        // The length is read after the first colon in the buffer. For "Content-Length: 12\r\n\r\n"
        // that is 12, and the body is the next 12 bytes.
        size_t length = std::stoul(buffer.substr(buffer.find(':') + 1, end));
        // An incomplete body waits for the next recv, with the header left in the buffer.
        if (buffer.size() < end + 4 + length) break;
        json request = json::parse(buffer.substr(end + 4, length), nullptr, false);
        buffer.erase(0, end + 4 + length);
        // A body that is not a JSON object is consumed but gets no reply.
        if (request.is_object()) Handle(request);
      }
    }
  }

 private:
  void Send(const json& message) {
    std::string body = message.dump();
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Answer threads send events while the receiving thread sends replies; the lock keeps frames
    // whole.
    std::lock_guard guard(sendLock_);
    send(socket_, frame.data(), int(frame.size()), 0);
  }

  void Reply(const json& request, const json& result, const json& error = nullptr) {
    // Notifications, which have no id, get no reply.
    if (!request.contains("id")) return;
    json message = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
    if (!error.is_null()) {
      message["error"] = error;
    } else {
      // An error wins over a result, and a null result is sent as an empty object.
      message["result"] = result.is_null() ? json::object() : result;
    }
    Send(message);
  }

  void Event(const std::string& session, const std::string& type, const json& data) {
    Send({{"jsonrpc", "2.0"},
          {"method", "session.event"},
          {"params", {{"sessionId", session}, {"event", {{"type", type}, {"data", data}}}}}});
  }

  bool IsAuthenticated() {
    // Without authenticated_with_token, the scenario's authenticated flag decides, defaulting to
    // true. With it, the start must have named a variable through --auth-token-env, and that
    // variable must be non-empty here.
    if (!scenario.value("authenticated_with_token", false))
      return scenario.value("authenticated", true);
    for (size_t k = 0; k + 1 < args_.size(); ++k)
      if (args_[k] == "--auth-token-env") return !Environment(args_[k + 1].c_str()).empty();
    return false;
  }

  // Waits at most `seconds`; true when an abort came first.
  bool WaitForAbort(double seconds) {
    // Returns early as soon as session.abort sets aborted_; the predicate guards against spurious
    // wake-ups.
    std::unique_lock guard(abortLock_);
    return abortWake_.wait_for(guard, std::chrono::duration<double>(seconds),
                               [this] { return aborted_; });
  }

  // The next scripted answer, taken in the order the prompts came.
  json NextAnswer() {
    // With no scripted answers left, every prompt gets a one-piece streamed "ok" and the full
    // message.
    if (answers_.empty())
      return json::array(
          {{{"event", "assistant.message_delta"}, {"data", {{"deltaContent", "ok"}}}},
           {{"event", "assistant.message"}, {"data", {{"content", "ok"}}}}});
    // Scripted answers are used once each, front first.
    json steps = answers_.front();
    answers_.erase(answers_.begin());
    return steps;
  }

  void AnswerPrompt(std::string session, json steps) {
    // A sleep cut short by an abort ends the script. die ends the whole process at once. hold
    // waits up to 60 s and carries on either way.
    for (const json& step : steps) {
      if (step.contains("sleep")) {
        if (WaitForAbort(step["sleep"].get<double>())) break;
      } else if (step.contains("die")) {
        ExitProcess(0);
      } else if (step.contains("hold")) {
        WaitForAbort(60);
      } else if (step.contains("event")) {
        const std::string type = step["event"];
        // The "_delta" suffix marks a streamed piece, as in "assistant.message_delta". Pieces are
        // dropped for a session created with streaming false; sessions the fake does not know
        // count as streaming.
        const bool piece = type.size() > 6 && type.compare(type.size() - 6, 6, "_delta") == 0;
        if (piece && !streaming_.value(session, true)) continue;
        Event(session, type, step.value("data", json::object()));
      }
    }
    // Sent after every script that does not die, including one cut short by an abort.
    Event(session, "session.idle", json::object());
  }

  void Handle(const json& request) {
    // Every request is logged before any check, so refused ones appear in Received too.
    Log({{"received", request}});
    const std::string method = request.value("method", "");
    if (method.empty()) return;
    const json authRequired = {{"code", -32001}, {"message", "AUTHENTICATION_REQUIRED"}};
    if (method == "connect") {
      // A wrong token clears authorised_ even where require_secret is false.
      authorised_ = request.value("params", json::object()).value("token", "") ==
                    Environment("COPILOT_CONNECTION_TOKEN");
      if (!authorised_) return Reply(request, nullptr, authRequired);
      return Reply(request, {{"ok", true}, {"protocolVersion", 3}});
    }
    if (!authorised_) return Reply(request, nullptr, authRequired);
    if (method == "auth.getStatus") return Reply(request, {{"isAuthenticated", IsAuthenticated()}});
    if (method == "models.list") {
      json models = {{"models",
                      {{{"id", "gpt-4.1"},
                        {"name", "GPT-4.1"},
                        {"billing", {{"tokenPrices", {{"outputPrice", 0}}}}}}}}};
      // A scenario's models replace the default single free model whole.
      return Reply(request, scenario.value("models", models));
    }
    if (method == "account.getQuota") {
      if (scenario.contains("quota")) return Reply(request, scenario["quota"]);
      // Without a quota in the scenario, the call fails as unauthenticated.
      return Reply(request, nullptr, {{"code", -32603}, {"message", "Not authenticated"}});
    }
    if (method == "session.create") {
      if (scenario.contains("create_error"))
        return Reply(request, nullptr, scenario["create_error"]);
      // Sessions are numbered per connection: s-1, s-2, and so on.
      std::string session = "s-" + std::to_string(++sessions_);
      streaming_[session] = request.value("params", json::object()).value("streaming", true);
      return Reply(request, {{"sessionId", session}, {"workspacePath", "C:\\ws"}});
    }
    if (method == "session.send") {
      // The send is acknowledged before any event of its answer goes out.
      Reply(request, {{"messageId", "m1"}});
      {
        std::lock_guard guard(abortLock_);
        // Cleared so that an abort of an earlier prompt does not cut this one short.
        aborted_ = false;
      }
      std::string session = request["params"].value("sessionId", "");
      // NextAnswer runs here on the receiving thread, as answers_ requires; only the script's
      // playback is detached.
      std::thread([this, session, steps = NextAnswer()] { AnswerPrompt(session, steps); }).detach();
      return;
    }
    if (method == "session.abort") {
      {
        std::lock_guard guard(abortLock_);
        aborted_ = true;
      }
      // Wakes every waiting sleep or hold, whichever session it belongs to.
      abortWake_.notify_all();
      return Reply(request, json::object());
    }
    // Any other method succeeds with an empty result.
    Reply(request, json::object());
  }

  SOCKET socket_;
  std::vector<std::string> args_;
  bool authorised_ = false;
  json answers_ = json::array();  // taken by the receiving thread only
  json streaming_ = json::object();
  int sessions_ = 0;
  std::mutex sendLock_;
  std::mutex abortLock_;
  std::condition_variable abortWake_;
  bool aborted_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // Arguments are kept as UTF-8 so that they compare with the scenario's strings and log as JSON.
  for (int k = 1; k < argc; ++k) args.push_back(Narrow(argv[k]));
  const std::string script = Environment("FAKE_COPILOT_SCRIPT");
  if (!script.empty()) {
    std::ifstream in(script);
    scenario = json::parse(in, nullptr, false);
    // A missing or unreadable scenario acts as an empty one, so every key takes its default.
    if (!scenario.is_object()) scenario = json::object();
  }
  json environment = json::object();
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated entries that ends with an empty one.
  for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
    std::string text = Narrow(entry);
    // Searching from index 1 keeps Windows' hidden entries whose names begin with "=" whole.
    size_t equals = text.find('=', 1);
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  // Every start is logged, including the interactive form that exits just below.
  Log({{"argv", args}, {"environ", environment}, {"pid", GetCurrentProcessId()}});

  int port = -1;
  // If --port appears more than once, the last one wins.
  for (size_t k = 0; k + 1 < args.size(); ++k)
    if (args[k] == "--port") port = std::atoi(args[k + 1].c_str());
  if (port < 0) return 2;  // the interactive form: only its start is of interest
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  // Binds to loopback only, so only local clients can connect.
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(server, 4) != 0)
    return 1;
  for (;;) {
    SOCKET client = accept(server, nullptr, nullptr);
    if (client == INVALID_SOCKET) return 1;
    // Each client gets its own thread and Connection, with a copy of the arguments; the socket is
    // closed once Run returns.
    std::thread([client, args] {
      Connection connection(client, args);
      connection.Run();
      closesocket(client);
    }).detach();
  }
}
