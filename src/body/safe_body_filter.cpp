#include "body/safe_body_filter.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "core/break_rule.h"
#include "core/bytes.h"

namespace pagefilter::detail {

using State = MarkupTokenizer::State;

SafeBodyFilter::SafeBodyFilter(BodyMode mode, Implementation implementation)
    : strip_(mode != BodyMode::JoinLines),
      join_(mode != BodyMode::StripComments),
      kernels_(kernelsOf(implementation).markup) {
  assert(mode != BodyMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
}

void SafeBodyFilter::transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) {
  std::int32_t position = 0;
  // The LF of a CR LF pair that a block boundary split after the tag's line
  // belongs to the head.
  if (detector_.takePendingLf() && input[0] == bytes::kLf) {
    markup_.step(bytes::kLf);
    output.append(bytes::kLf);
    position = 1;
  }
  while (position < length) {
    if (passThrough_) {
      output.append(input + position, length - position);
      return;
    }
    if (inBody_) {
      if (chunkReady() && length - position >= MarkupTokenizer::kChunk) {
        const std::int32_t taken = stepChunk(input + position, output);
        if (taken > 0) {
          position += taken;
          continue;
        }
      }
      stepBody(input[position++], output);
      continue;
    }
    // The head: copied as it is, and read for what it leaves open. A chunk
    // in which no '<' may begin the body tag, seen while no part of one is
    // pending, goes whole.
    if (headChunkReady() && length - position >= MarkupTokenizer::kChunk) {
      MarkupMasks masks;
      kernels_->classify(input + position, masks);
      if (!mayHoldBodyTag(input + position, masks.less)) {
        markup_.walk(input + position, masks, false);
        output.append(input + position, MarkupTokenizer::kChunk);
        position += MarkupTokenizer::kChunk;
        continue;
      }
    }
    const std::int32_t consumed = detector_.feed(input, length, position, output);
    for (std::int32_t k = 0; k < consumed; ++k) {
      const unsigned char b = input[position + k];
      if (seen_ < 2) {
        passThrough_ = seen_ == 1 && ((first_ == 0xFF && b == 0xFE) || (first_ == 0xFE && b == 0xFF));
        first_ = b;
        ++seen_;
      }
      markup_.step(b);
    }
    position += consumed;
    if (detector_.inBody()) {
      inBody_ = true;
      keepComment_ = markup_.state() == State::Comment;
    }
  }
}

bool SafeBodyFilter::mayHoldBodyTag(const unsigned char* chunk, std::uint64_t less) {
  for (; less != 0; less &= less - 1) {
    const std::int32_t at = std::countr_zero(less);
    if (at + 1 == MarkupTokenizer::kChunk || (chunk[at + 1] | 0x20) == (kBodyTagLetters[0] | 0x20)) return true;
  }
  return false;
}

void SafeBodyFilter::finish(BlockOutput& output) {
  // "<", "<!" or "<!-" at the very end is text; "<!--" and what followed
  // it, a comment that never closes, is stripped with it.
  if (heldLength_ > 0 && markup_.state() != State::CommentStart) releaseHeld(false, output);
  heldLength_ = 0;
  pendingSpace_ = false;  // dropped breaks at the end stand before no word
}

void SafeBodyFilter::stepBody(unsigned char b, BlockOutput& output) {
  using namespace bytes;
  // The LF of a CR LF pair goes the way its CR went.
  if (crFate_ != CrFate::None) {
    const CrFate fate = crFate_;
    crFate_ = CrFate::None;
    if (b == kLf) {
      markup_.step(b);
      if (fate == CrFate::Kept) output.append(kLf);
      return;
    }
  }
  const State before = markup_.state();
  markup_.step(b);
  const State after = markup_.state();
  if (keepComment_) {
    // A comment open where the body started goes out whole, breaks and all:
    // stripping its end would leave its start open.
    if (after != State::Comment) keepComment_ = false;
    if (b == kCr || b == kLf) {
      emitBreak(b, false, output);
    } else {
      emit(b, true, output);
    }
    return;
  }
  if (strip_) {
    if (markup_.opening()) {
      if (before == State::LessThan && b == kLess) releaseHeld(false, output);  // "<<": the first is text
      held_[heldLength_++] = b;
      return;
    }
    if (heldLength_ > 0) {
      if (before != State::CommentStart) {
        releaseHeld(false, output);  // "<", "<!", "<!-" that open no comment: given back, not counted
      } else if (after == State::KeptComment) {
        releaseHeld(true, output);  // a conditional comment: kept whole
      } else {
        heldLength_ = 0;  // an ordinary comment (or one closed at once, "<!-->"): stripped, this byte with it
        return;
      }
    }
    if (after == State::Comment || (before == State::Comment && after == State::Text)) return;
  }
  if (b == kCr || b == kLf) {
    emitBreak(b, join_ && markup_.changeable(), output);
  } else {
    emit(b, true, output);
  }
}

std::int32_t SafeBodyFilter::stepChunk(const unsigned char* chunk, BlockOutput& output) {
  MarkupMasks masks;
  kernels_->classify(chunk, masks);
  const MarkupWalk walk = markup_.walk(chunk, masks, strip_);
  if (walk.end == 0) return 0;
  unsigned char patched[MarkupTokenizer::kChunk];
  const ChunkBytes kept = decideChunk({chunk, ~std::uint64_t{0}}, masks, walk, patched);
  if (kept.spaceFirst) output.append(bytes::kSpace);
  output.commit(kernels_->pack(kept.from, kept.keep, output.end()));
  return walk.end;
}

ChunkBytes SafeBodyFilter::decideChunk(ChunkBytes in, const MarkupMasks& masks, const MarkupWalk& walk,
                                       unsigned char* patched) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  const std::uint64_t taken = walk.end == MarkupTokenizer::kChunk ? kAll : (std::uint64_t{1} << walk.end) - 1U;
  const std::uint64_t present = in.keep & taken;
  const std::uint64_t absent = ~present;
  // The LF of a CR LF pair that the chunk's start split goes the way its
  // CR went, and is nothing else.
  const std::uint64_t splitLf = crFate_ != CrFate::None ? masks.lf & present & (0 - present) : 0;
  const bool splitLfKept = crFate_ == CrFate::Kept;
  crFate_ = CrFate::None;
  const std::uint64_t removed = strip_ ? walk.comment & ~splitLf : 0;
  const std::uint64_t breaks = (masks.cr | masks.lf) & present & ~removed & ~splitLf;
  // The LF of a CR LF pair goes the way its CR goes; bytes that never
  // reached this stage may lie between them. Adding a bit after each CR to
  // the runs of absent bytes carries it to the next byte present.
  const std::uint64_t crs = masks.cr & breaks;
  const std::uint64_t pairedLf = masks.lf & breaks & ((absent + (crs << 1)) & ~absent);
  const std::uint64_t starts = breaks & ~pairedLf;
  const std::uint64_t joinable = join_ ? starts & walk.changeable : 0;
  const std::uint64_t emitted = present & ~removed & ~(masks.cr | masks.lf);
  const std::uint64_t counted = join_ ? (strip_ ? emitted & ~walk.less : emitted) : 0;
  const std::int32_t last = 63 - std::countl_zero(present | 1U);

  ChunkBytes out{in.from, emitted | (splitLfKept ? splitLf : 0)};
  std::int32_t cursor = 0;
  // The bytes emitted in [cursor, end): a space owed goes before the first
  // of them if it is a word, in place of the byte before it, which is not
  // emitted; or before the chunk's output, when that byte is the first.
  const auto emitUpTo = [&](std::int32_t end) {
    const std::uint64_t span = (end == MarkupTokenizer::kChunk ? kAll : (std::uint64_t{1} << end) - 1U) &
                               (kAll << cursor);
    const std::uint64_t bytesOut = emitted & span;
    if (bytesOut != 0) {
      if (pendingSpace_) {
        pendingSpace_ = false;
        const std::int32_t first = std::countr_zero(bytesOut);
        if (out.from[first] == bytes::kSpace || out.from[first] == bytes::kTab) {
          // A space or tab keeps the words apart itself.
        } else if (first == 0) {
          out.spaceFirst = true;
          joinedLength_ += countedText(1, 0);
        } else {
          if (out.from != patched) {
            std::copy_n(out.from, MarkupTokenizer::kChunk, patched);
            out.from = patched;
          }
          patched[first - 1] = bytes::kSpace;
          out.keep |= std::uint64_t{1} << (first - 1);
          joinedLength_ += countedText(1, 0);
        }
      }
      const unsigned char lastOut = out.from[63 - std::countl_zero(bytesOut)];
      lastOutWhitespace_ = lastOut == bytes::kSpace || lastOut == bytes::kTab;
    }
    joinedLength_ += countedText(countBits64(counted & span), 0);
  };
  for (std::uint64_t rest = starts; rest != 0; rest &= rest - 1) {
    const std::int32_t at = std::countr_zero(rest);
    emitUpTo(at);
    const std::uint64_t bit = std::uint64_t{1} << at;
    const bool kept = (joinable & bit) == 0 || keepsBreak(joinedLength_);
    if (kept) {
      // The pair's LF is the next byte present after the CR.
      out.keep |= bit | (pairedLf & ((absent + (bit << 1)) & ~absent));
      joinedLength_ = countAfterBreak(true, joinedLength_);
      lastOutWhitespace_ = true;
      pendingSpace_ = false;
    } else if (!lastOutWhitespace_) {
      pendingSpace_ = true;
    }
    // A CR that ends what reached this stage: the next byte settles its LF.
    if (at == last && (masks.cr & bit) != 0) crFate_ = kept ? CrFate::Kept : CrFate::Dropped;
    cursor = at + 1;
  }
  if (cursor < walk.end) emitUpTo(walk.end);
  out.keep &= taken;
  return out;
}

void SafeBodyFilter::emit(unsigned char b, bool counted, BlockOutput& output) {
  const bool whitespace = b == bytes::kSpace || b == bytes::kTab;
  if (pendingSpace_) {
    // Dropped breaks between two words: one space keeps them apart.
    pendingSpace_ = false;
    if (!whitespace) {
      output.append(bytes::kSpace);
      joinedLength_ += countedText(1, 0);
    }
  }
  output.append(b);
  if (counted) joinedLength_ += countedText(1, 0);
  lastOutWhitespace_ = whitespace;
}

void SafeBodyFilter::emitBreak(unsigned char b, bool joinable, BlockOutput& output) {
  bool keep = true;
  if (joinable) {
    keep = keepsBreak(joinedLength_);
    if (!keep && !lastOutWhitespace_) pendingSpace_ = true;
  }
  if (keep) {
    pendingSpace_ = false;  // a break that goes out keeps the words apart itself
    output.append(b);
    joinedLength_ = countAfterBreak(true, joinedLength_);
    lastOutWhitespace_ = true;
  }
  if (b == bytes::kCr) crFate_ = keep ? CrFate::Kept : CrFate::Dropped;
}

void SafeBodyFilter::releaseHeld(bool counted, BlockOutput& output) {
  for (std::int32_t i = 0; i < heldLength_; ++i) emit(held_[i], counted, output);
  heldLength_ = 0;
}

}  // namespace pagefilter::detail
