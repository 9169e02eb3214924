// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer objects on WinINet, in its asynchronous mode: a synchronous call cannot be
// interrupted (closing its handle from another thread does not end it under Wine), and a
// request must give up on time and when its client cancels it. Each call that would block is
// waited for here, in slices, with the time-out and the cancel question between slices.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/debug.h"
#include "common/text.h"
#include "webwire/transfer.h"
#include "webwire/url.h"

// After the project's headers: they declare names Windows defines as macros (S_OK, E_FAIL).
#include <windows.h>
#include <wininet.h>

#include "common/wide.h"

namespace Webwire::detail {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kCancelPoll{50};
constexpr std::uint64_t kUploadPiece = 4096;

// What the status callback reports for one request, and the memory a pending call writes
// into or reads from after it returned. It can outlive the request: a call that was given up
// on may still complete later, so the state goes only with the handle's last notification.
struct AsyncState {
  HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // What the completion reported: success, and the error number, which for a completed
  // InternetQueryDataAvailable is instead the count of bytes available.
  std::atomic<bool> succeeded{false};
  std::atomic<DWORD> error{0};
  DWORD number = 0;  // bytes available, read or written
  std::vector<std::uint8_t> buffer;
  INTERNET_BUFFERSW buffers{};
  ~AsyncState() { CloseHandle(completed); }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD) {
  auto* state = reinterpret_cast<AsyncState*>(context);
  if (!state) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const auto* result = static_cast<INTERNET_ASYNC_RESULT*>(information);
    state->succeeded.store(result->dwResult != 0);
    state->error.store(result->dwError);
    SetEvent(state->completed);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    delete state;
  }
}

HRESULT HresultFromInternet(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return E_ABORT;
    case ERROR_NOT_ENOUGH_MEMORY:
      return E_OUTOFMEMORY;
    case ERROR_INTERNET_TIMEOUT:
    case WAIT_TIMEOUT:
      return E_INTERNET_TIMEOUT;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
      return E_INTERNET_SEC_CERT_ERRORS;
    case 0:
      return E_FAIL;
    default:
      // The WinINet errors map onto the same numbers as the HRESULTs callers know.
      return HresultFromWin32(error);
  }
}

class wininet_session : public session_object {
 public:
  explicit wininet_session(HINTERNET internet) : internet_(internet) {}
  ~wininet_session() override { InternetCloseHandle(internet_); }
  wininet_session(const wininet_session&) = delete;
  wininet_session& operator=(const wininet_session&) = delete;

  HINTERNET internet() const { return internet_; }

 private:
  HINTERNET internet_;
};

class wininet_request : public request_object {
 public:
  explicit wininet_request(std::shared_ptr<wininet_session> session)
      : session_(std::move(session)) {}
  ~wininet_request() override;
  wininet_request(const wininet_request&) = delete;
  wininet_request& operator=(const wininet_request&) = delete;

  HRESULT Send(const request_setup& setup) override;
  long Status() const override;
  std::int64_t ContentLength() const override;
  bool Read(std::uint8_t* out, std::size_t max, std::size_t& got) override;

 private:
  bool Open(const request_setup& setup, const url_parts& parts);
  HRESULT SendBody(const request_setup& setup);
  HRESULT Await(BOOL started);
  void GiveUp();

  std::shared_ptr<wininet_session> session_;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
  AsyncState* state_ = nullptr;  // freed by the request handle's last notification
  milliseconds timeout_{60000};
  std::function<bool()> cancelled_;
  bool failed_ = false;
  bool ended_ = false;
};

wininet_request::~wininet_request() {
  if (request_)
    InternetCloseHandle(request_);
  else
    delete state_;
  if (connection_) InternetCloseHandle(connection_);
}

// Waits for a call that answered "pending": S_OK when it completed at once, S_FALSE when it
// completed later. Every wait is one pause in traffic, bounded by the time-out; the cancel
// question is asked between slices.
HRESULT wininet_request::Await(BOOL started) {
  if (started) return S_OK;
  DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) {
    common::DebugLine("webwire: WinINet refused a call: " + std::to_string(error));
    return HresultFromInternet(error);
  }
  const auto deadline = steady_clock::now() + timeout_;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    milliseconds slice = std::max(milliseconds(0), cancelled_ ? std::min(left, kCancelPoll) : left);
    if (WaitForSingleObject(state_->completed, DWORD(slice.count())) == WAIT_OBJECT_0) {
      if (state_->succeeded.load()) return S_FALSE;  // completed later, not at once
      error = state_->error.load();
      common::DebugLine("webwire: WinINet call failed: " + std::to_string(error));
      return HresultFromInternet(error);
    }
    if (cancelled_ && cancelled_()) {
      GiveUp();
      return E_ABORT;
    }
    if (steady_clock::now() >= deadline) {
      GiveUp();
      return E_INTERNET_TIMEOUT;
    }
  }
}

// The operation under way is abandoned with its handle; whatever it still reports goes to
// the state, which lives on until the handle's last notification.
void wininet_request::GiveUp() {
  failed_ = true;
  InternetCloseHandle(request_);
  request_ = nullptr;
  state_ = nullptr;
}

bool wininet_request::Open(const request_setup& setup, const url_parts& parts) {
  connection_ = InternetConnectW(session_->internet(), common::Wide(parts.host).c_str(), parts.port,
                                 nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection_) return false;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
  if (parts.secure) flags |= INTERNET_FLAG_SECURE;
  state_ = new AsyncState;
  request_ = HttpOpenRequestW(connection_, common::Wide(setup.verb).c_str(),
                              common::Wide(parts.target).c_str(), nullptr, nullptr, nullptr, flags,
                              reinterpret_cast<DWORD_PTR>(state_));
  if (!request_) return false;
  // A secure request is never redirected to plain HTTP, where its headers could be read:
  // WinINet refuses that by itself unless told otherwise.
  DWORD limit = DWORD(setup.timeout.count());
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionW(request_, option, &limit, sizeof limit);
  std::string head;
  if (!setup.agent.empty()) head += "User-Agent: " + setup.agent + "\r\n";
  for (const std::string& line : setup.headerLines) head += line + "\r\n";
  std::wstring wideHead = common::Wide(head);
  return wideHead.empty() ||
         HttpAddRequestHeadersW(request_, wideHead.c_str(), DWORD(wideHead.size()),
                                HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
}

HRESULT wininet_request::SendBody(const request_setup& setup) {
  data_provider* body = setup.body;
  const std::uint64_t size =
      body && !common::EqualsIgnoringCase(setup.verb, "HEAD") ? body->size() : 0;
  if (size > 0xFFFFFFFFu) return E_INVALIDARG;
  if (size == 0 || body->whole()) {
    const data_block block = size ? body->block() : data_block{};
    if (size && (block.data == nullptr || block.size != size)) return E_FAIL;
    state_->buffer.assign(block.data, block.data + size);
    return Await(HttpSendRequestW(request_, nullptr, 0, state_->buffer.data(), DWORD(size)));
  }
  state_->buffers.dwStructSize = sizeof state_->buffers;
  state_->buffers.dwBufferTotal = DWORD(size);
  if (HRESULT started = Await(HttpSendRequestExW(request_, &state_->buffers, nullptr, 0, 0));
      Failed(started))
    return started;
  for (std::uint64_t sent = 0; sent < size;) {
    const std::uint64_t want = std::min<std::uint64_t>(kUploadPiece, size - sent);
    state_->buffer.resize(want);
    const std::uint64_t got = body->read(state_->buffer.data(), want);
    // A provider that ends before its stated size would leave the server waiting.
    if (got == 0 || got > want) return E_FAIL;
    if (HRESULT wrote =
            Await(InternetWriteFile(request_, state_->buffer.data(), DWORD(got), &state_->number));
        Failed(wrote))
      return wrote;
    sent += got;
    if (setup.progress && *setup.progress &&
        (*setup.progress)(sent, static_cast<std::int64_t>(size), 0) < 0)
      return E_ABORT;
  }
  return Await(HttpEndRequestW(request_, nullptr, 0, 0));
}

HRESULT wininet_request::Send(const request_setup& setup) {
  timeout_ = setup.timeout;
  cancelled_ = setup.cancelled;
  std::optional<url_parts> parts = ParseUrl(setup.url);
  if (!parts) return E_INTERNET_INVALID_URL;
  if (!Open(setup, *parts)) return HresultFromInternet(GetLastError());
  const HRESULT sent = SendBody(setup);
  if (Failed(sent)) failed_ = true;
  return Failed(sent) ? sent : S_OK;
}

long wininet_request::Status() const {
  if (!request_) return 0;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr))
    return 0;
  return long(status);
}

std::int64_t wininet_request::ContentLength() const {
  if (!request_) return -1;
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
  std::string digits = common::Narrow(std::wstring_view(text, size / sizeof(wchar_t)));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 18)
    return -1;
  return std::stoll(digits);
}

bool wininet_request::Read(std::uint8_t* out, std::size_t max, std::size_t& got) {
  got = 0;
  if (failed_ || !request_) return false;
  if (ended_ || max == 0) return true;
  // Asking first returns as soon as anything has come: a plain read waits for a full buffer.
  state_->number = 0;
  const HRESULT queried = Await(InternetQueryDataAvailable(request_, &state_->number, 0, 0));
  if (Failed(queried)) return false;
  // Completed later, the count comes with the completion rather than in the variable.
  if (queried == S_FALSE) state_->number = state_->error.load();
  if (state_->number == 0) {
    ended_ = true;
    return true;
  }
  const DWORD want = DWORD(std::min<std::size_t>({max, state_->number, 1u << 20}));
  state_->buffer.resize(want);
  state_->number = 0;
  if (Failed(Await(InternetReadFile(request_, state_->buffer.data(), want, &state_->number))))
    return false;
  if (state_->number == 0) ended_ = true;
  got = std::min<std::size_t>(state_->number, want);
  std::memcpy(out, state_->buffer.data(), got);
  return true;
}

}  // namespace

std::shared_ptr<session_object> session_object::Create() {
  // Direct, as on Linux: no proxy from the system's settings sees the token.
  HINTERNET internet =
      InternetOpenW(L"", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  if (!internet) return nullptr;
  InternetSetStatusCallbackW(internet, &OnStatus);
  return std::make_shared<wininet_session>(internet);
}

std::shared_ptr<request_object> request_object::Create(std::shared_ptr<session_object> session) {
  return std::make_shared<wininet_request>(
      std::static_pointer_cast<wininet_session>(std::move(session)));
}

}  // namespace Webwire::detail
