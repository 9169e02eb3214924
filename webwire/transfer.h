// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer objects behind the client's handles: libcurl's on Linux, WinINet's on Windows.
// Internal to the webwire library.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webwire/data_provider.h"
#include "webwire/handle.h"
#include "webwire/hresult.h"
#include "webwire/progress.h"

namespace Webwire::detail {

/// What a client's requests share: on Linux the cache that lets consecutive requests share a
/// connection, on Windows the internet session. Requests keep their session alive.
class session_object : public handle_object {
 public:
  /// Null when the system's HTTP library cannot make one.
  static std::shared_ptr<session_object> Create();
};

/// The server that relative request paths go to, as "scheme://host:port".
class connection_object : public handle_object {
 public:
  connection_object(std::shared_ptr<session_object> session, std::string origin)
      : session_(std::move(session)), origin_(std::move(origin)) {}

  const std::shared_ptr<session_object>& session() const { return session_; }
  const std::string& origin() const { return origin_; }

 private:
  std::shared_ptr<session_object> session_;
  std::string origin_;
};

/// What one request sends.
struct request_setup {
  std::string url;
  std::string verb;
  std::vector<std::string> headerLines;  // as HeaderLines gives them
  data_provider* body = nullptr;         // only used during Send; null sends none
  const progress_callback* progress = nullptr;
  std::chrono::milliseconds timeout{60000};  // connecting, and the longest pause in traffic
  std::string agent;
  std::function<bool()> cancelled;  // empty: never
};

/// One request. Send runs the transfer until the head of the answer is in; Read runs it on,
/// piece by piece. Both block the calling thread; one thread at a time.
class request_object : public handle_object {
 public:
  /// Null when no request can be made.
  static std::shared_ptr<request_object> Create(std::shared_ptr<session_object> session);

  /// S_OK once the answer's head has arrived, else why not.
  virtual HRESULT Send(const request_setup& setup) = 0;
  /// The answer's HTTP status, 0 before there is one.
  virtual long Status() const = 0;
  /// The answer's Content-Length, -1 when it gave none.
  virtual std::int64_t ContentLength() const = 0;
  /// Waits for body bytes and copies up to `max` of them into `out`. False when the transfer
  /// failed; true with `got` 0 at the end of the body.
  virtual bool Read(std::uint8_t* out, std::size_t max, std::size_t& got) = 0;
};

}  // namespace Webwire::detail
