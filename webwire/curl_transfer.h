// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl objects behind the client's handles on Linux. Internal to the webwire library.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webwire/curl_library.h"
#include "webwire/data_provider.h"
#include "webwire/handle.h"
#include "webwire/hresult.h"
#include "webwire/progress.h"
#include "webwire/transfer.h"

namespace Webwire::detail {

/// The result a failed transfer reports.
HRESULT HresultFromCurl(CURLcode code);

/// One multi handle. Its connection cache is what lets consecutive requests of a client
/// share a connection; requests keep their session alive while they exist.
class curl_session : public session_object {
 public:
  explicit curl_session(CURLM* multi) : multi_(multi) {}
  ~curl_session() override { Curl()->multi_cleanup(multi_); }
  curl_session(const curl_session&) = delete;
  curl_session& operator=(const curl_session&) = delete;

  CURLM* multi() const { return multi_; }

 private:
  CURLM* multi_;
};

/// One easy handle on its session's multi handle. Send runs the transfer until the head of
/// the answer is in; Read runs it on, piece by piece.
class curl_request : public request_object {
 public:
  curl_request(std::shared_ptr<curl_session> session, CURL* easy)
      : session_(std::move(session)), easy_(easy) {}
  ~curl_request() override;
  curl_request(const curl_request&) = delete;
  curl_request& operator=(const curl_request&) = delete;

  HRESULT Send(const request_setup& setup) override;
  long Status() const override;
  std::int64_t ContentLength() const override;
  bool Read(std::uint8_t* out, std::size_t max, std::size_t& got) override;

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnRead(char* buffer, size_t size, size_t count, void* self);

  bool Configure(const request_setup& setup);
  bool ConfigureBody(const request_setup& setup);
  template <class Done>
  void Drive(Done done);
  void CollectFinished();
  void Finish(CURLcode code);
  void Touch() { lastActivity_ = std::chrono::steady_clock::now(); }

  std::shared_ptr<curl_session> session_;
  CURL* easy_;
  curl_slist* headers_ = nullptr;
  bool inMulti_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  HRESULT abortReason_ = E_ABORT;
  bool headDone_ = false;
  bool locationSeen_ = false;
  std::string pending_;  // body bytes received but not yet read
  std::size_t pendingPos_ = 0;
  std::chrono::milliseconds timeout_{60000};
  std::function<bool()> cancelled_;
  std::chrono::steady_clock::time_point lastActivity_;
  // Streamed upload, valid only during Send.
  data_provider* body_ = nullptr;
  const progress_callback* progress_ = nullptr;
  std::uint64_t bodySize_ = 0;
  std::uint64_t bodySent_ = 0;
};

}  // namespace Webwire::detail
