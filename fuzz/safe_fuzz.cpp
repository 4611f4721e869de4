// The rendering-safe profile: each implementation the processor runs, with
// the input's block cuts (the reference with its other cuts), must give what
// the per-byte rules chained give over the whole input, in every mode pair
// but the one that skips both stages. Every block's output goes to an area
// of exactly the room it may use, so that the sanitizer sees a write past
// it; no block may outgrow its input by more than the profile allows. And
// the output holds no markup that the page did not hold: its tags,
// comments, declarations, CDATA sections and character references are, in
// order, some of the page's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/block_output.h"
#include "fuzz_input.h"
#include "safe/safe_stages.h"

namespace {

using State = pagefilter::detail::HtmlTokenizer::State;

// The markup of a page as the tokenizer reads it, in order: each tag with
// its name, each comment, declaration and CDATA section, each character
// reference in text with its name.
std::vector<std::string> markupOf(std::string_view page) {
  pagefilter::detail::HtmlTokenizer tokenizer;
  std::vector<std::string> tokens;
  std::string name;
  bool inName = false;
  std::string reference;
  bool inReference = false;
  for (const char c : page) {
    const auto b = static_cast<unsigned char>(c);
    const State before = tokenizer.state();
    const bool text = before == State::Data && !tokenizer.keptOnly();
    tokenizer.step(b);
    const State after = tokenizer.state();
    if (inReference) {
      if (pagefilter::detail::ascii::isAlpha(b) || (b >= '0' && b <= '9') || b == '#') {
        reference += static_cast<char>(b);
      } else {
        tokens.push_back("&" + reference);
        inReference = false;
      }
    }
    if (text && b == '&') {
      inReference = true;
      reference.clear();
    }
    if (inName) {
      if (after == State::TagName) {
        name += static_cast<char>(pagefilter::detail::ascii::lower(b));
      } else {
        tokens.push_back("<" + name);
        inName = false;
      }
    } else if (after == State::TagName) {
      inName = true;
      name.clear();
      if (before == State::EndTagOpen) name += '/';
      name += static_cast<char>(pagefilter::detail::ascii::lower(b));
    }
    if (after != before) {
      if (after == State::Comment) tokens.emplace_back("<!--");
      if (after == State::BogusComment) tokens.emplace_back("<!");
      if (after == State::CdataSection) tokens.emplace_back("<![CDATA[");
    }
  }
  if (inName) tokens.push_back("<" + name);
  if (inReference) tokens.push_back("&" + reference);
  return tokens;
}

bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& token : part) {
    while (at < whole.size() && whole[at] != token) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  using detail::Implementation;
  const fuzzing::FuzzInput input(data, size);
  // Any pair but the one with both stages skipped.
  const int pair = input.modeByte % 15;
  const WhitespaceMode whitespace = *whitespaceModeOf(pair / 4);
  const BodyMode body = *bodyModeOf(PAGEFILTER_BODY_STRIP_COMMENTS + pair % 4);

  detail::SafeStages rule(whitespace, body, Implementation::Reference);
  const testing::BlockRun whole = testing::runInBlocks(rule, input.page, {}, detail::kMaxOutputPastInput);
  PAGEFILTER_FUZZ_CHECK(whole.overflowAt == std::string::npos);
  PAGEFILTER_FUZZ_CHECK(isSubsequence(markupOf(whole.output), markupOf(input.page)));
  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    detail::SafeStages stages(whitespace, body, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const testing::BlockRun run =
        testing::runInBlocks(stages, input.page, cuts, detail::kMaxOutputPastInput, testing::OutputAreas::Exact);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == whole.output);
  }
  return 0;
}
