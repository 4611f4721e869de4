#include "whitespace/whitespace_normaliser.h"

#include <cassert>

#include "run/stage_contract.h"

namespace pagefilter {
namespace {
constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
}  // namespace

WhitespaceNormaliser::WhitespaceNormaliser(std::int32_t mode, ScanPath path)
    : mode_(mode), path_(path), kernel_(whitespaceKernel(path)) {
  assert(mode == CollapseSpaces || mode == DropTabs || mode == CollapseSpacesDropTabs);
}

void WhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                          BlockOutput& output) {
  if (path_ == ScanPath::Reference) {
    transformReference(input, length, output);
  } else {
    transformScanning(input, length, output);
  }
}

void WhitespaceNormaliser::transformReference(const unsigned char* input, std::int32_t length,
                                              BlockOutput& output) {
  const bool dropTabs = mode_ != CollapseSpaces;
  const bool collapseSpaces = mode_ != DropTabs;
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned char b = input[i];
    const bool isSpace = b == kSpace;
    const bool skip = (dropTabs && b == kTab) || (collapseSpaces && isSpace && previousWasSpace_);
    if (!skip) output.append(b);
    previousWasSpace_ = isSpace;
  }
}

void WhitespaceNormaliser::transformScanning(const unsigned char* input, std::int32_t length,
                                             BlockOutput& output) {
  const WhitespaceScan scan = kernel_(input, length, output.end(), mode_ != CollapseSpaces,
                                      mode_ != DropTabs, previousWasSpace_);
  output.commit(scan.written);
  previousWasSpace_ = scan.previousWasSpace;
  if (scan.consumed < length) {
    transformReference(input + scan.consumed, length - scan.consumed, output);
  }
}

}  // namespace pagefilter
