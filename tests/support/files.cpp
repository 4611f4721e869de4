/*
 * TempDir makes a uniquely named directory under the system temporary directory and removes it
 * recursively when destroyed. InTempDir owns one and makes it the working directory, putting the
 * old one back when it goes. writeFile and readFile work through stdio and report I/O trouble as
 * test failures.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <system_error>

namespace pagefilter::test {

// mkdtemp overwrites the trailing XXXXXX of the pattern in place, so the string's own buffer is
// passed; failure throws instead of leaving an empty path.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pagefilter-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

// Errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files and directories behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// previous_ is declared before dir_, so the old working directory is captured before the scratch
// directory is created.
InTempDir::InTempDir() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_.path());
}

// The body runs before dir_ is destroyed, so the directory is no longer the working directory when
// it is removed.
InTempDir::~InTempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

// A failed ASSERT returns only from this function; the calling test carries on.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << "cannot create " << path;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close is checked too, since buffered bytes may only fail to reach the file there.
  const bool closed = std::fclose(file) == 0;
  ASSERT_TRUE(written && closed) << "cannot write " << path;
}

// A missing or non-regular file is not a failure; an open or read error is, and a read error still
// returns the bytes read so far.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
  if (std::ferror(file)) ADD_FAILURE() << "cannot read " << path;
  std::fclose(file);
  return bytes;
}

}  // namespace pagefilter::test
