// The whitespace normaliser: scanning path with one block split, reference
// path with another, and the page in one piece must agree, and match an
// independent reading of each mode.
#include <string>

#include "fuzz_input.h"
#include "run/stage_contract.h"
#include "support/block_runner.h"
#include "whitespace/whitespace_normaliser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  const fuzzing::FuzzInput input(data, size);
  const std::int32_t mode = input.modeByte % 3;  // CollapseSpaces, DropTabs, CollapseSpacesDropTabs

  WhitespaceNormaliser fast(mode, ScanPath::Fast);
  WhitespaceNormaliser baseline(mode, ScanPath::Baseline);
  WhitespaceNormaliser reference(mode, ScanPath::Reference);
  WhitespaceNormaliser whole(mode, ScanPath::Reference);
  const testing::BlockRun fastRun = testing::runInBlocks(fast, input.page, input.fastCuts);
  const testing::BlockRun baselineRun = testing::runInBlocks(baseline, input.page, input.fastCuts);
  const testing::BlockRun referenceRun =
      testing::runInBlocks(reference, input.page, input.referenceCuts);
  const testing::BlockRun wholeRun = testing::runInBlocks(whole, input.page);

  PAGEFILTER_FUZZ_CHECK(fastRun.overflowAt == std::string::npos);
  PAGEFILTER_FUZZ_CHECK(fastRun.output == wholeRun.output);
  PAGEFILTER_FUZZ_CHECK(baselineRun.output == wholeRun.output);
  PAGEFILTER_FUZZ_CHECK(referenceRun.output == wholeRun.output);

  // Independently: which bytes survive.
  std::string expected;
  char previous = '\0';
  for (const char b : input.page) {
    const bool dropped = (mode != CollapseSpaces && b == '\t') ||
                         (mode != DropTabs && b == ' ' && previous == ' ');
    if (!dropped) expected += b;
    previous = b;
  }
  PAGEFILTER_FUZZ_CHECK(wholeRun.output == expected);
  return 0;
}
