// ASCII letters and HTML white space, as the tokenizer and the body tag's
// detector read them: byte values only, whatever the page's encoding.
#pragma once

namespace pagefilter::detail::ascii {

[[nodiscard]] constexpr bool isAlpha(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

[[nodiscard]] constexpr unsigned char lower(unsigned char b) {
  return isAlpha(b) ? static_cast<unsigned char>(b | 0x20) : b;
}

// Tab, LF, FF, CR and space: what separates attributes and ends a tag name.
[[nodiscard]] constexpr bool isHtmlSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

}  // namespace pagefilter::detail::ascii
