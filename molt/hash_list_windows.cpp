// SPDX-License-Identifier: GPL-3.0-or-later
// The hash list read through XmlLite, Windows' own XML reader.
// In this order: the later Windows headers need what the first ones declare.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <initguid.h>
#include <xmllite.h>

#include "common/wide.h"
#include "molt/hash_list.h"
#include "molt/release_number.h"

namespace Molt {
namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

std::string Attribute(IXmlReader* reader, const wchar_t* name) {
  if (reader->MoveToAttributeByName(name, nullptr) != S_OK) return {};
  const wchar_t* value = nullptr;
  UINT length = 0;
  std::string text;
  if (SUCCEEDED(reader->GetValue(&value, &length)))
    text = common::Narrow(std::wstring_view(value, length));
  reader->MoveToElement();
  return text;
}

}  // namespace

std::optional<std::vector<HashListItem>> ReadHashList(std::span<const std::uint8_t> xml,
                                                      std::uint64_t* release) {
  Com<IStream> stream;
  stream.p = SHCreateMemStream(xml.data(), UINT(xml.size()));
  Com<IXmlReader> reader;
  if (!stream.p ||
      FAILED(CreateXmlReader(IID_IXmlReader, reinterpret_cast<void**>(reader.out()), nullptr)))
    return std::nullopt;
  // A list from the network: no document type, and no nesting deeper than a hash list has.
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  reader->SetProperty(XmlReaderProperty_MaxElementDepth, 256);
  if (FAILED(reader->SetInput(stream.p))) return std::nullopt;
  std::vector<HashListItem> items;
  bool sawRoot = false;
  std::uint64_t number = 0;
  XmlNodeType type;
  HRESULT read;
  while ((read = reader->Read(&type)) == S_OK) {
    if (type != XmlNodeType_Element) continue;
    UINT depth = 0;
    reader->GetDepth(&depth);
    if (depth == 0) {
      if (sawRoot) return std::nullopt;
      sawRoot = true;
      if (reader->MoveToAttributeByName(L"release", nullptr) == S_OK) {
        const auto parsed = ParseReleaseNumber(Attribute(reader.p, L"release"));
        if (!parsed) return std::nullopt;
        number = *parsed;
      }
    } else if (depth == 1) {
      items.push_back({Attribute(reader.p, L"n"), Attribute(reader.p, L"h")});
    }
  }
  // S_FALSE is the end of a well-formed document; anything else is an error in it.
  if (read != S_FALSE || !sawRoot) return std::nullopt;
  if (release != nullptr) *release = number;
  return items;
}

// Written by hand: the format is four names, and Wine's XmlLite writer leaves "&", "<" and
// quotes in attribute values as they are.
std::string WriteHashList(const std::vector<HashListItem>& items, std::uint64_t release) {
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  std::string xml = "<?xml version=\"1.0\"?>\n<files";
  if (release > 0) xml += std::string(" ") + kReleaseAttribute + "=\"" + std::to_string(release) + "\"";
  xml += ">\n";
  for (const HashListItem& item : items)
    xml += "  <f n=\"" + escaped(item.n) + "\" h=\"" + escaped(item.h) + "\" />\n";
  return xml + "</files>\n";
}

}  // namespace Molt
