// The tag whose line ends the head of a page: '<' and the letters B, O, D, Y
// in either case (ascii::lower gives the other), shared by the body-start
// detector and the kernels that copy the head.
#pragma once

#include "core/ascii.h"

namespace pagefilter::detail {

inline constexpr unsigned char kBodyTagStart = '<';
inline constexpr unsigned char kBodyTagLetters[] = {'B', 'O', 'D', 'Y'};

}  // namespace pagefilter::detail
