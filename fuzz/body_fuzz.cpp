// The body filter: each kernel implementation the processor runs with one
// block split, the reference with another, and the page in one piece must
// agree; no block may outgrow its input by more than the three bytes of a
// held opener; and no byte may be lost where nothing is to be removed.
#include <string>

#include "body/body_filter.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  const fuzzing::FuzzInput input(data, size);
  const BodyMode mode = *bodyModeOf(PAGEFILTER_BODY_STRIP_COMMENTS + input.modeByte % 3);

  const std::string output = fuzzing::runAllPaths<detail::BodyFilter>(input, mode);

  // Stripping never adds a byte; without a complete opener it removes none.
  if (mode == BodyMode::StripComments) {
    PAGEFILTER_FUZZ_CHECK(output.size() <= input.page.size());
    if (input.page.find("<!--") == std::string_view::npos) {
      PAGEFILTER_FUZZ_CHECK(output == input.page);
    }
  }
  // Joining removes only line breaks.
  if (mode == BodyMode::JoinLines) {
    std::string text;
    for (const char b : input.page) {
      if (b != '\r' && b != '\n') text += b;
    }
    std::string outputText;
    for (const char b : output) {
      if (b != '\r' && b != '\n') outputText += b;
    }
    PAGEFILTER_FUZZ_CHECK(outputText == text);
  }
  return 0;
}
