// SPDX-License-Identifier: GPL-3.0-or-later
// URLs taken apart by WinINet.
#include <windows.h>
#include <wininet.h>

#include "common/text.h"
#include "common/wide.h"
#include "webwire/url.h"

namespace Webwire {
namespace {

// What WinINet lets through but no server name may hold.
bool IsHostName(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#')
      return false;
  return true;
}

}  // namespace

std::optional<url_parts> ParseUrl(std::string_view url) {
  if (!IsFullUrl(url)) return std::nullopt;
  // The port as written: WinINet keeps only 16 bits of it.
  const std::string text(url);
  const size_t authority = text.find("//") + 2;
  const size_t authorityEnd = text.find_first_of("/?#", authority);
  const std::string hostAndPort = text.substr(authority, authorityEnd - authority);
  const size_t colon = hostAndPort.rfind(':');
  if (colon != std::string::npos && hostAndPort.find(']', colon) == std::string::npos) {
    const std::string port = hostAndPort.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int number = common::ReadNumber(port);
    if (number <= 0 || number > 65535) return std::nullopt;
  }

  std::wstring wide = common::Wide(text);
  wchar_t host[256], path[2048], extra[2048];
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 2048;
  if (!InternetCrackUrlW(wide.c_str(), DWORD(wide.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;

  url_parts out;
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out.host = common::Narrow(std::wstring_view(host, parts.dwHostNameLength));
  // IPv6 literals are kept without their brackets, as the server name.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  if (!IsHostName(out.host) || parts.nPort == 0) return std::nullopt;
  out.port = parts.nPort;
  out.target = common::Narrow(std::wstring_view(path, parts.dwUrlPathLength));
  // Pushed rather than assigned: GCC 12 warns falsely of an overlapping copy for the literal.
  if (out.target.empty()) out.target.push_back('/');
  // The query stays; a fragment is never sent to the server.
  std::string query = common::Narrow(std::wstring_view(extra, parts.dwExtraInfoLength));
  query = query.substr(0, query.find('#'));
  out.target += query;
  return out;
}

}  // namespace Webwire
