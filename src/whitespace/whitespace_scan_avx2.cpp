// The whitespace kernel compiled with AVX2; chosen at run time.
#include "whitespace/whitespace_scan_kernel.h"

namespace pagefilter {

extern const WhitespaceKernel kWideWhitespaceKernel;
const WhitespaceKernel kWideWhitespaceKernel = scanWhitespace;

}  // namespace pagefilter
