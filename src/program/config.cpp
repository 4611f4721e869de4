#include "program/config.h"

#include <cstdio>
#include <cstdlib>

namespace pagefilter::program {
namespace {

// The state of the stream that std::istream::getline would read from: once
// a line has failed or met the end of the file, every later line is empty.
// Reading the file as bytes keeps the C++ stream and locale machinery, which
// would cost more than the rest of a small run, out of the program.
class ConfigLines {
 public:
  explicit ConfigLines(std::string_view bytes) : bytes_(bytes) {}

  std::int32_t next() {
    char line[3] = {};
    if (done_) return 0;
    std::size_t kept = 0;
    for (;;) {
      if (position_ == bytes_.size()) {
        done_ = true;  // the end of the file; with nothing taken, a failure too
        break;
      }
      const char byte = bytes_[position_];
      if (byte == '\n') {
        ++position_;  // taken, not kept
        break;
      }
      if (kept == 2) {
        done_ = true;  // a third byte before the LF: the line fails
        break;
      }
      line[kept++] = byte;
      ++position_;
    }
    return std::atoi(line);
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool done_ = false;
};

}  // namespace

ConfigModes parseConfig(std::string_view config) {
  ConfigLines lines(config);
  ConfigModes modes;
  modes.whitespaceMode = lines.next();
  modes.bodyMode = lines.next();
  return modes;
}

std::optional<ConfigModes> readConfig(const char* name) {
  std::FILE* config = std::fopen(name, "rb");
  if (config == nullptr) return std::nullopt;
  char bytes[kConfigBytesRead];
  const std::size_t count = std::fread(bytes, 1, sizeof bytes, config);
  // A read error (a directory of that name, on systems where it opens) is a
  // file that cannot be read: nothing is assigned.
  const bool readable = std::ferror(config) == 0;
  std::fclose(config);
  if (!readable) return std::nullopt;
  return parseConfig(std::string_view(bytes, count));
}

}  // namespace pagefilter::program
