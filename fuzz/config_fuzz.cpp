// The configuration reader: any bytes give two modes between -9 and 99, and
// the reader never touches memory beyond its three-byte buffer.
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "run/stage_modes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  std::istringstream config(std::string(reinterpret_cast<const char*>(data), size));
  StageModes modes{1000, 1000};
  PAGEFILTER_FUZZ_CHECK(readStageModes(config, modes));
  for (const std::int32_t mode : {modes.whitespaceMode, modes.bodyMode}) {
    PAGEFILTER_FUZZ_CHECK(mode >= -9 && mode <= 99);
  }
  return 0;
}
