// SPDX-License-Identifier: GPL-3.0-or-later
#include "copilot/extract.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/path_text.h"
#include "platform/replace_file.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> extractionCancelled{false};

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// The digest written beside the file after a complete write is what lets later starts skip
// the write without reading 190 MB.
bool AlreadyExtracted(const fs::path& target, const platform::Resource& blob) {
  std::error_code error;
  if (fs::file_size(target, error) != blob.size || error) return false;
  return ReadSmallFile(fs::path(target) += ".sha256") == blob.sha256;
}

// Written beside the target and put in its place, so a running CLI keeps its old file and a
// crash never leaves half an executable behind.
bool WriteBlob(const fs::path& target, const platform::Resource& blob, std::string* error) {
  size_t released = 0;
  auto progress = [&](size_t written) {
    // Reading the blob maps it in; kept, it would stay resident for the whole session.
    platform::ReleaseResourcePages(blob.data + released, written - released);
    released = written;
    return !extractionCancelled.load();
  };
  return platform::ReplaceFile(target, {blob.data, blob.size}, true, progress, error);
}

}  // namespace

void CancelExtraction() { extractionCancelled.store(true); }

fs::path CopilotInstallPath() {
  return platform::UnpackFolder() / platform::ProgramFileName("copilot");
}

std::string ExtractCopilot(std::string* problem) {
  std::optional<platform::Resource> blob = platform::FindResource("COPILOT_EXE");
  if (!blob || extractionCancelled.load()) return {};
  fs::path target = CopilotInstallPath();
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (!AlreadyExtracted(target, *blob)) {
    fs::path digest = fs::path(target) += ".sha256";
    fs::remove(digest, error);
    std::string why;
    if (WriteBlob(target, *blob, &why)) {
      std::string text = std::string(blob->sha256) + "\n";
      platform::ReplaceFile(
          digest, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}, false);
    } else if (!fs::exists(target, error)) {
      if (problem && !extractionCancelled.load())
        *problem = "the built-in Copilot CLI could not be unpacked: " + why;
      return {};
    }
  }
  return common::Utf8FromPath(target);
}

std::string CopilotExecutable(std::string* problem) {
  const char* override = getenv("TESSARY_COPILOT_CLI");
  if (override && *override) return override;
  return ExtractCopilot(problem);
}
