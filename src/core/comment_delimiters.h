// The opener of an HTML comment, shared by the comment stripper and the
// kernels that copy around comments. Comments do not nest: a comment runs
// from its opener to the first closer ("-->") after the opener's second
// hyphen.
#pragma once

namespace pagefilter::detail {

inline constexpr unsigned char kCommentOpener[] = {'<', '!', '-', '-'};

}  // namespace pagefilter::detail
