// SPDX-License-Identifier: GPL-3.0-or-later
// URLs taken apart by libcurl's parser.
#include <curl/curl.h>

#include <memory>

#include "common/text.h"
#include "webwire/curl_library.h"
#include "webwire/url.h"

namespace Webwire {
namespace {

using detail::Curl;

// Both deleters free through the loaded library, so libcurl's allocations go back to libcurl.
struct url_deleter {
  void operator()(CURLU* url) const { Curl()->url_cleanup(url); }
};
struct text_deleter {
  void operator()(char* text) const { Curl()->free(text); }
};

// Copies one component out. Any url_get error, including a part the URL lacks, gives nullopt. The
// raw buffer is freed after copying.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (Curl()->url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, text_deleter> owned(raw);
  return std::string(raw);
}

}  // namespace

// Needs a full http or https URL and a loaded library; any libcurl failure gives nullopt.
std::optional<url_parts> ParseUrl(std::string_view url) {
  if (!IsFullUrl(url) || Curl() == nullptr) return std::nullopt;
  std::unique_ptr<CURLU, url_deleter> parsed(Curl()->url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  if (Curl()->url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = Part(parsed.get(), CURLUPART_SCHEME, 0);
  auto host = Part(parsed.get(), CURLUPART_HOST, 0);
  // CURLU_DEFAULT_PORT supplies the scheme default when no port is written.
  auto port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = Part(parsed.get(), CURLUPART_PATH, 0);
  auto query = Part(parsed.get(), CURLUPART_QUERY, 0);  // absent when there is none
  if (!scheme || !host || host->empty() || !port || !path) return std::nullopt;

  url_parts parts;
  parts.secure = common::EqualsIgnoringCase(*scheme, "https");
  // IPv6 literals come back in brackets; the server name is kept without them.
  parts.host = *host;
  // The size check leaves a bare "[]" as it is.
  if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  const int number = common::ReadNumber(*port);
  if (number <= 0 || number > 65535) return std::nullopt;
  parts.port = static_cast<std::uint16_t>(number);
  parts.target = path->empty() ? "/" : *path;
  if (query) parts.target += "?" + *query;
  return parts;
}

}  // namespace Webwire
