// The whitespace normaliser: each kernel implementation the processor runs
// with one block split, the reference with another, and the page in one
// piece must agree, and match an independent reading of each mode.
#include <string>

#include "fuzz_input.h"
#include "whitespace/whitespace_normaliser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  const fuzzing::FuzzInput input(data, size);
  const WhitespaceMode mode = *whitespaceModeOf(input.modeByte % 3);  // any but Skip

  const std::string output = fuzzing::runAllPaths<detail::WhitespaceNormaliser>(input, mode);

  // Independently: which bytes survive.
  std::string expected;
  char previous = '\0';
  for (const char b : input.page) {
    const bool dropped = (mode != WhitespaceMode::CollapseSpaces && b == '\t') ||
                         (mode != WhitespaceMode::DropTabs && b == ' ' && previous == ' ');
    if (!dropped) expected += b;
    previous = b;
  }
  PAGEFILTER_FUZZ_CHECK(output == expected);
  return 0;
}
