// Bit helpers for the masks of a 64-byte chunk, one bit a byte.
#pragma once

#include <bit>
#include <cstdint>

namespace pagefilter::detail {

inline constexpr std::uint64_t kEvery = ~std::uint64_t{0};

// Bits from .. to-1 of a chunk (0 <= from <= to <= 64).
constexpr std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? kEvery : (std::uint64_t{1} << to) - 1U;
  return from == 64 ? 0 : below & (kEvery << from);
}

// The place of the highest bit set (mask != 0), in the form the compilers
// reduce to one instruction.
constexpr std::int32_t highestBit(std::uint64_t mask) { return 63 ^ std::countl_zero(mask); }

// The number of bits set, without a popcount instruction (which baseline
// x86-64 lacks, so the compilers' builtin calls a library routine).
constexpr std::int32_t countBits(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555U;
  mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<std::int32_t>((mask * 0x0101010101010101U) >> 56);
}

}  // namespace pagefilter::detail
