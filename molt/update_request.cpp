// SPDX-License-Identifier: GPL-3.0-or-later
#include "molt/update_request.h"

#include "molt/file_system.h"
#include "webwire/url.h"

namespace Molt {
namespace {

// Collects the answer, refusing bytes beyond the limit so a broken or hostile server cannot
// fill the memory.
class LimitedWriter : public Webwire::data_writer {
 public:
  // Appends to the caller's buffer, which must outlive the writer. A piece that would take the
  // total past the limit is refused whole: with limit 1000 and 900 bytes held, a piece of 200 gets
  // -1 and none of it is kept.
  LimitedWriter(Bytes& bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {}
  int write(const std::uint8_t* data, unsigned count) override {
    if (bytes_.size() + count > limit_) return -1;
    bytes_.insert(bytes_.end(), data, data + count);
    return static_cast<int>(count);
  }
  std::uint64_t size() override { return bytes_.size(); }

 private:
  Bytes& bytes_;
  std::uint64_t limit_;
};

// The same for an answer that goes to a file.
class LimitedFileWriter : public Webwire::data_writer {
 public:
  // Counts only what it wrote itself, so bytes the descriptor's file held before do not count
  // against the limit. A failed write to the descriptor also answers -1.
  LimitedFileWriter(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}
  int write(const std::uint8_t* data, unsigned count) override {
    if (written_ + count > limit_) return -1;
    if (!WriteToDescriptor(fd_, {data, count})) return -1;
    written_ += count;
    return static_cast<int>(count);
  }
  std::uint64_t size() override { return written_; }

 private:
  int fd_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
};

// Gives the client an overall deadline for one request and takes it back after.
class DeadlineScope {
 public:
  // The new check also asks the client's earlier one, so an outside cancel still works under the
  // deadline. Without a deadline the client's check is left as it is.
  DeadlineScope(Webwire::rest_client& client, std::optional<std::chrono::milliseconds> deadline)
      : client_(client), saved_(client.cancelled) {
    if (!deadline) return;
    const auto end = std::chrono::steady_clock::now() + *deadline;
    client.cancelled = [end, outer = saved_] {
      return std::chrono::steady_clock::now() >= end || (outer && outer());
    };
  }
  // Puts back the earlier check, so this request's deadline does not stay on the client.
  ~DeadlineScope() { client_.cancelled = saved_; }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  Webwire::rest_client& client_;
  std::function<bool()> saved_;
};

HRESULT SendTo(Webwire::rest_client& client, const UpdateEndpoint& endpoint,
               std::string_view productId, const UpdateCall& call, Webwire::data_writer& writer) {
  // The scope below lives until this function returns, so the deadline covers connecting, sending
  // and reading the answer.
  client.agent = "REST";
  client.wholeBodyTimeout = call.timeout;
  client.defaultTimeout = call.timeout;
  const DeadlineScope deadline(client, call.deadline);
  HRESULT result = client.Connect(endpoint.host, endpoint.secure, endpoint.port);
  if (Webwire::Failed(result)) return result;
  // The endpoint's path gets the product and call word as its query. For example, path /u, product
  // p1 and word list give /u?k=p1&f=list.
  const std::string target =
      endpoint.path + "?k=" + std::string(productId) + "&f=" + std::string(call.word);
  Webwire::memory_data_provider body(call.body);
  Webwire::handle request;
  // A call with no body is sent as GET, and one with a body as POST.
  result = client.OpenRequest(request, target, body, call.body.empty() ? "GET" : "POST");
  if (Webwire::Failed(result)) return result;
  // Any status but 200 fails before the body is read, so the writer receives nothing.
  if (Webwire::StatusCode(request) != 200) return Webwire::E_FAIL;
  Webwire::progress_callback progress;
  if (call.progress) {
    // Adapts the client's callback to the call's, dropping its third value and always answering 0.
    progress = [&call](std::uint64_t done, std::int64_t total, std::int64_t) {
      call.progress(done, total);
      return 0;
    };
  }
  return client.ReadResponse(request, writer, progress);
}

}  // namespace

// Query and fragment are cut off because SendTo appends its own query: a target of /u?x=1#y keeps
// the path /u. A target with neither is kept whole.
std::optional<UpdateEndpoint> ParseEndpoint(std::string_view url) {
  auto parts = Webwire::ParseUrl(url);
  if (!parts) return std::nullopt;
  UpdateEndpoint endpoint;
  endpoint.secure = parts->secure;
  endpoint.host = parts->host;
  endpoint.port = parts->port;
  endpoint.path = parts->target.substr(0, parts->target.find_first_of("?#"));
  return endpoint;
}

HRESULT SendUpdateRequest(Webwire::rest_client& client, const UpdateEndpoint& endpoint,
                          std::string_view productId, const UpdateCall& call, Bytes& answer) {
  // The answer is empty before the call and emptied again on failure, so a caller never sees part
  // of a body.
  answer.clear();
  LimitedWriter writer(answer, call.limit);
  const HRESULT result = SendTo(client, endpoint, productId, call, writer);
  if (Webwire::Failed(result)) answer.clear();
  return result;
}

HRESULT SendUpdateRequest(Webwire::rest_client& client, const UpdateEndpoint& endpoint,
                          std::string_view productId, const UpdateCall& call, int fd,
                          std::uint64_t& written) {
  // Reports the bytes written even on failure. They stay in the file, and the caller decides what
  // becomes of them.
  LimitedFileWriter writer(fd, call.limit);
  const HRESULT result = SendTo(client, endpoint, productId, call, writer);
  written = writer.size();
  return result;
}

}  // namespace Molt
