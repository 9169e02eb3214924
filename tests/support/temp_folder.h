// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder in the temporary folder (or another) for one test, removed with all it
// holds, on both systems.
#pragma once

#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

namespace test_support {

class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::filesystem::create_directories(parent);
    std::random_device random;
    for (;;) {
      std::ostringstream name;
      name << "tessary-test-" << std::hex << random() << random();
      path_ = parent / name.str();
      if (std::filesystem::create_directory(path_)) return;
    }
  }
  ~TemporaryFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
