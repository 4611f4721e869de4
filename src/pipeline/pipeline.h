// The two stages in memory: fused, each chunk of a block through both stages
// at once, or chained, the whitespace stage's output of a block going
// straight into the body filter stage.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "body/body_filter.h"
#include "body/safe_body_filter.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "pipeline/block_area.h"
#include "pipeline/fused_filter.h"
#include "whitespace/safe_whitespace_normaliser.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {

// A stage whose mode is Skip is left out; with both left out, bytes pass
// unchanged. Both stages of the exact profile run fused (FusedFilter); the
// rendering-safe profile picks each stage's transformer and chains them. Its
// output never depends on where block boundaries fall, since neither stage's
// does and a block's whitespace output reaches the body stage as one block.
class Pipeline final : public BlockTransform {
 public:
  Pipeline(WhitespaceMode whitespace, BodyMode body, Profile profile = Profile::Exact);

  [[nodiscard]] bool passesUnchanged() const { return !fused_ && !hasWhitespace() && !hasBody(); }

  // Sizes the area between the stages for blocks of up to `length` bytes, so
  // that transformBlock does not allocate for them.
  void reserve(std::int32_t length);

  // At most length + kMaxOutputPastInput output bytes per block (length + 3
  // in the modes as they are), and at most 6 from finish.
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
  std::optional<FusedFilter> fused_;  // both stages of the exact profile; then neither of the two below
  std::variant<std::monostate, WhitespaceNormaliser, SafeWhitespaceNormaliser> whitespace_;
  std::variant<std::monostate, BodyFilter, SafeBodyFilter> body_;
  BlockArea between_;  // only with both stages chained
};

}  // namespace pagefilter::detail
