// SPDX-License-Identifier: GPL-3.0-or-later
// One request through the REST client, for the tests that check WinINet under Wine against
// servers on the Linux side: webwire-probe VERB URL [BODY] [--cancel-after MS]
//   [--timeout MS] [--stream-body]. Prints one JSON line per answer piece as it arrives
// ({"piece": text, "ms": time since the request was sent}) and a last one with the result
// code, the HTTP status and the time.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "webwire/rest_client.h"
#include "webwire/url.h"

namespace {

using Clock = std::chrono::steady_clock;

class PrintingWriter : public Webwire::data_writer {
 public:
  explicit PrintingWriter(Clock::time_point start) : start_(start) {}
  int write(const std::uint8_t* data, unsigned count) override {
    nlohmann::json line = {{"piece", std::string(reinterpret_cast<const char*>(data), count)},
                           {"ms", Elapsed()}};
    std::puts(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
    size_ += count;
    return int(count);
  }
  std::uint64_t size() override { return size_; }
  long long Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  }

 private:
  Clock::time_point start_;
  std::uint64_t size_ = 0;
};

// A body handed over piece by piece, as a file would be.
class StreamedBody : public Webwire::data_provider {
 public:
  explicit StreamedBody(std::string text) : text_(std::move(text)) {}
  std::uint64_t size() override { return text_.size(); }
  std::uint64_t read(std::uint8_t* buffer, std::uint64_t count) override {
    std::uint64_t n = std::min<std::uint64_t>(count, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool whole() override { return false; }
  Webwire::data_block block() override { return {}; }

 private:
  std::string text_;
  std::uint64_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string verb = argv[1], url = argv[2];
  std::string body;
  long long cancelAfter = -1, timeout = -1;
  bool stream = false;
  for (int k = 3; k < argc; ++k) {
    if (std::strcmp(argv[k], "--cancel-after") == 0 && k + 1 < argc)
      cancelAfter = std::atoll(argv[++k]);
    else if (std::strcmp(argv[k], "--timeout") == 0 && k + 1 < argc)
      timeout = std::atoll(argv[++k]);
    else if (std::strcmp(argv[k], "--stream-body") == 0)
      stream = true;
    else
      body = argv[k];
  }
  const auto start = Clock::now();
  Webwire::rest_client client;
  client.agent = "REST";
  if (timeout >= 0)
    client.defaultTimeout = std::chrono::milliseconds(timeout),
    client.wholeBodyTimeout = std::nullopt;
  if (cancelAfter >= 0)
    client.cancelled = [start, cancelAfter] {
      return Clock::now() - start >= std::chrono::milliseconds(cancelAfter);
    };
  PrintingWriter writer(start);
  Webwire::memory_data_provider whole(body);
  StreamedBody streamed(body);
  Webwire::handle request;
  Webwire::HRESULT result = client.OpenRequest(
      request, url, stream ? static_cast<Webwire::data_provider&>(streamed) : whole, verb,
      {"Accept: application/json"});
  if (Webwire::Succeeded(result)) result = client.ReadResponse(request, writer);
  nlohmann::json last = {
      {"result", result}, {"status", Webwire::StatusCode(request)}, {"ms", writer.Elapsed()}};
  std::puts(last.dump().c_str());
  return 0;
}
