// SPDX-License-Identifier: GPL-3.0-or-later
// The REST client on WinINet, under Wine, against the webwire tests' servers on the Linux
// side: one request per run of webwire-probe.exe, whose output says what came when.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/webwire/test_server.h"
#include "tests/wine/wine_run.h"
#include "webwire/hresult.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using webwire_test::Pattern;
using webwire_test::routed_server;

// One run of the probe, split by its JSON lines: the pieces in the order they arrived, and the
// closing line with the result code, HTTP status and time.
struct Outcome {
  std::vector<json> pieces;  // {"piece": text, "ms": ...}
  json last;                 // {"result", "status", "ms"}
  std::string Body() const {
    std::string body;
    // The whole answer body, joined from every write the probe's writer received.
    for (const json& p : pieces) body += p["piece"].get<std::string>();
    return body;
  }
};

// Runs webwire-probe.exe under Wine with args; when RunToEnd gives nothing, the outcome has no
// pieces and a null last line.
Outcome Probe(const std::vector<std::string>& args) {
  std::optional<std::string> output = wine_support::RunToEnd(wine_support::WineCommand(
      wine_support::WindowsBuild() + "/tests/wine/webwire-probe.exe", args));
  Outcome outcome;
  if (!output) return outcome;
  std::istringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which holds
    // neither key and so is skipped.
    json entry = json::parse(line, nullptr, false);
    if (entry.contains("piece")) outcome.pieces.push_back(entry);
    if (entry.contains("result")) outcome.last = entry;
  }
  return outcome;
}

class WineWebwireTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  routed_server server_;
};

TEST_F(WineWebwireTest, GetsABodyWhole) {
  // The same 70000 bytes from two routes; SCOPED_TRACE names the route in any failure.
  for (const char* path : {"/sized?size=70000", "/chunked?size=70000"}) {
    SCOPED_TRACE(path);
    Outcome got = Probe({"GET", server_.url(path)});
    EXPECT_EQ(got.last.value("result", -1), Webwire::S_OK);
    EXPECT_EQ(got.last.value("status", 0), 200);
    EXPECT_EQ(got.Body(), Pattern(70000));
  }
}

TEST_F(WineWebwireTest, PostsTheBodyAndHeadersAndDeliversEveryStatus) {
  // The body goes once whole from memory, and once as a 20000-byte pattern handed over piece by
  // piece with --stream-body.
  for (bool streamed : {false, true}) {
    const std::string body = streamed ? Pattern(20000) : "{\"a\":1}";
    std::vector<std::string> args = {"POST", server_.url("/echo"), body};
    if (streamed) args.push_back("--stream-body");
    Outcome got = Probe(args);
    EXPECT_EQ(got.last.value("status", 0), 201);
    EXPECT_EQ(got.Body(), body);
    webwire_test::received seen = server_.Last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    // An absent header reads as empty, so its comparison fails instead of dereferencing end().
    auto header = [&](const char* name) {
      auto it = seen.headers.find(name);
      return it == seen.headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(header("Accept"), "application/json");
    EXPECT_EQ(header("User-Agent"), "REST");
  }
  Outcome missing = Probe({"GET", server_.url("/status/404")});
  // An HTTP error status is still a completed request: S_OK, with the status and body passed
  // through.
  EXPECT_EQ(missing.last.value("result", -1), Webwire::S_OK);
  EXPECT_EQ(missing.last.value("status", 0), 404);
  EXPECT_EQ(missing.Body(), "status 404");
}

TEST_F(WineWebwireTest, PiecesArriveAsTheServerSendsThem) {
  // Two events a second apart: a reader that waits for a full buffer sees both at the end.
  server_.http().Get("/drip", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/x-ndjson",
                                          [](size_t offset, httplib::DataSink& sink) {
                                            // The first call (offset 0) sends one event at once;
                                            // the next, at offset 8, waits a second, sends the
                                            // second event and ends the body.
                                            if (offset == 0) {
                                              sink.write("{\"n\":1}\n", 8);
                                            } else {
                                              std::this_thread::sleep_for(1000ms);
                                              sink.write("{\"n\":2}\n", 8);
                                              sink.done();
                                            }
                                            return true;
                                          });
  });
  Outcome got = Probe({"GET", server_.url("/drip")});
  ASSERT_EQ(got.pieces.size(), 2u) << got.Body();
  // Times run from the probe's start: the first event must come well before the one-second pause
  // ends, the second no sooner than about that pause.
  EXPECT_LT(got.pieces[0].value("ms", 0), 700);
  EXPECT_GE(got.pieces[1].value("ms", 0), 900);
}

TEST_F(WineWebwireTest, ASilentServerIsGivenUpOnTimeAndOnCancel) {
  // --cancel-after 300 makes the client's cancelled check true 300 ms after the start, which must
  // end the request with E_ABORT well within 2 seconds.
  Outcome cancelled = Probe({"POST", server_.url("/stall"), "x", "--cancel-after", "300"});
  EXPECT_EQ(cancelled.last.value("result", 0), Webwire::E_ABORT);
  EXPECT_LT(cancelled.last.value("ms", 99999), 2000);
  server_.Release();

  webwire_test::routed_server silent;
  ASSERT_TRUE(silent.Start());
  // --timeout 500 sets the client's default timeout and clears its whole-body limit, so the silent
  // server is given up on with E_INTERNET_TIMEOUT.
  Outcome timedOut = Probe({"POST", silent.url("/stall"), "x", "--timeout", "500"});
  EXPECT_EQ(timedOut.last.value("result", 0), Webwire::E_INTERNET_TIMEOUT);
  EXPECT_LT(timedOut.last.value("ms", 99999), 3000);
  silent.Release();
}

TEST_F(WineWebwireTest, ANameOrPortThatDoesNotAnswerIsReported) {
  Outcome refused =
      Probe({"GET", "http://127.0.0.1:" + std::to_string(webwire_test::UnusedPort()) + "/"});
  EXPECT_EQ(refused.last.value("result", 0), Webwire::E_INTERNET_CANNOT_CONNECT);
  // A host name with a space cannot be reached; only a failing code is required, not which one.
  Outcome bad = Probe({"GET", "http://exa mple.com/"});
  EXPECT_TRUE(Webwire::Failed(bad.last.value("result", 0)));
}

}  // namespace
