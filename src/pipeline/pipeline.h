// The two stages in memory, each chunk of a block through both at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "body/body_filter.h"
#include "body/comment_stripper.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "pipeline/fused_filter.h"
#include "safe/safe_body.h"
#include "safe/safe_stages.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {

// A stage whose mode is Skip is left out; with both left out, bytes pass
// unchanged. Both stages run together, FusedFilter in the exact profile; a
// stage alone runs its own transformer. The rendering-safe profile runs
// SafeStages, with one stage or both. The output never depends on where
// block boundaries fall.
class Pipeline final : public BlockTransform {
 public:
  Pipeline(WhitespaceMode whitespace, BodyMode body, Profile profile = Profile::Exact);

  // The most that finish() gives: what the stages still hold back at the
  // end of the page. In the exact profile, a comment opener held but for its
  // second hyphen; in the rendering-safe one, what its stages hold.
  static constexpr std::int32_t kMaxFinishOutput =
      std::max(CommentStripper::kMaxHeld, SafeStages::kMaxFinishOutput);

  [[nodiscard]] bool passesUnchanged() const { return both_.index() == 0 && !hasWhitespace() && !hasBody(); }

  // At most length + kMaxOutputPastInput output bytes per block (length + 3
  // in the exact profile), and at most kMaxFinishOutput from finish.
  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override;
  void finish(BlockOutput& output) override;

  // Back to the state before the first block.
  void reset();

 private:
  [[nodiscard]] bool hasWhitespace() const { return whitespace_.index() != 0; }
  [[nodiscard]] bool hasBody() const { return body_.index() != 0; }
  // Each stage's transformer, called without a virtual call.
  template <class Call>
  void both(Call&& call) {
    std::visit([&](auto& stage) { if constexpr (!std::is_same_v<decltype(stage), std::monostate&>) call(stage); },
               both_);
  }
  template <class Call>
  void whitespace(Call&& call) {
    std::visit([&](auto& stage) { if constexpr (!std::is_same_v<decltype(stage), std::monostate&>) call(stage); },
               whitespace_);
  }
  template <class Call>
  void body(Call&& call) {
    std::visit([&](auto& stage) { if constexpr (!std::is_same_v<decltype(stage), std::monostate&>) call(stage); },
               body_);
  }

  WhitespaceMode whitespaceMode_;
  BodyMode bodyMode_;
  Profile profile_;
  // Both stages, or the rendering-safe profile; then neither of the two below.
  std::variant<std::monostate, FusedFilter, SafeStages> both_;
  std::variant<std::monostate, WhitespaceNormaliser> whitespace_;
  std::variant<std::monostate, BodyFilter> body_;
};

}  // namespace pagefilter::detail
