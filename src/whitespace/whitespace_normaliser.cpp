#include "whitespace/whitespace_normaliser.h"

#include <cassert>

#include "run/stage_contract.h"

namespace pagefilter {
namespace {
constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
}  // namespace

WhitespaceNormaliser::WhitespaceNormaliser(std::int32_t mode, Implementation implementation)
    : mode_(mode), kernels_(kernelTable(implementation)) {
  assert(mode == CollapseSpaces || mode == DropTabs || mode == CollapseSpacesDropTabs);
  assert(whyUnavailable(implementation) == nullptr);
}

void WhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                          BlockOutput& output) {
  if (kernels_ == nullptr) {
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
  const WhitespaceScan scan = kernels_->whitespace(input, length, output.end(), mode_ != CollapseSpaces,
                                      mode_ != DropTabs, previousWasSpace_);
  output.commit(scan.written);
  previousWasSpace_ = scan.previousWasSpace;
  if (scan.consumed < length) {
    transformReference(input + scan.consumed, length - scan.consumed, output);
  }
}

}  // namespace pagefilter
