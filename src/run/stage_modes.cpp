#include "run/stage_modes.h"

#include <cstdlib>
#include <fstream>

namespace pagefilter {
namespace {

// getline with a three-byte buffer is exactly the line rule of the file:
// it stops at an LF (consumed, not stored) or the end of the file, and a
// third byte before either sets failbit, after which every read takes
// nothing and leaves an empty text.
std::int32_t readModeLine(std::istream& config) {
  char buffer[kModeBufferSize] = {};
  config.getline(buffer, kModeBufferSize);
  return std::atoi(buffer);
}

}  // namespace

bool readStageModes(std::istream& config, StageModes& modes) {
  const std::int32_t whitespaceMode = readModeLine(config);
  const std::int32_t bodyMode = readModeLine(config);
  if (config.bad()) return false;
  modes.whitespaceMode = whitespaceMode;
  modes.bodyMode = bodyMode;
  return true;
}

RunStatus readStageModes() {
  std::ifstream config(kConfigFileName, std::ios::in | std::ios::binary);
  if (!config.is_open() || !readStageModes(config, stageModes)) return kFailure;
  return kSuccess;
}

}  // namespace pagefilter
