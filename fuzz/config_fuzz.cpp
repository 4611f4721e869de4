// The configuration reader against std::istream::getline with a three-byte
// buffer, the rule it keeps: any bytes give the same two modes, between -9
// and 99, and the reader looks at no byte past the six it is handed.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "program/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter::program;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream config(bytes);
  std::int32_t expected[2];
  for (std::int32_t& mode : expected) {
    char line[3] = {};
    config.getline(line, 3);
    mode = std::atoi(line);
  }
  // Exactly the bytes that the program reads from the file, in an area of
  // their own size, so that a sanitizer sees any read past them.
  const std::size_t count = size < kConfigBytesRead ? size : kConfigBytesRead;
  const std::unique_ptr<char[]> read(new char[count]);
  std::memcpy(read.get(), data, count);
  const ConfigModes modes = parseConfig(std::string_view(read.get(), count));
  PAGEFILTER_FUZZ_CHECK(modes.whitespaceMode == expected[0] && modes.bodyMode == expected[1]);
  for (const std::int32_t mode : {modes.whitespaceMode, modes.bodyMode}) {
    PAGEFILTER_FUZZ_CHECK(mode >= -9 && mode <= 99);
  }
  return 0;
}
