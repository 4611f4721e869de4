// Scratch directories and checked file helpers for the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagefilter::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes a TempDir the working directory for as long as it lives.
class InTempDir {
 public:
  InTempDir();
  ~InTempDir();
  InTempDir(const InTempDir&) = delete;
  InTempDir& operator=(const InTempDir&) = delete;

  [[nodiscard]] const TempDir& dir() const { return dir_; }

 private:
  std::filesystem::path previous_;
  TempDir dir_;
};

// Writes `bytes` to `path` exactly; fails the test on any I/O error.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes, or nothing when it does not exist as a regular file.
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace pagefilter::test
