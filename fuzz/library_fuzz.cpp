// The library's streaming interfaces against its one-call form: the page fed
// in chunks of fuzzer-chosen sizes, through the C++ sink and string forms
// and the C interface, must give the one-call output; the C one-call form
// into a buffer of a fuzzer-chosen size must give its first bytes and the
// size needed. No output may be longer than the page.
//
// Input: one byte for the modes (bits 0-1 the whitespace mode, 2-3 the body
// mode, 4 the rendering-safe profile), one for the number of chunk sizes (low
// four bits), two bytes per size, two bytes for the C buffer's size; the
// rest is the page. Whatever is short reads as zeros.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"

namespace {

int appendTo(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto take = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  auto take16 = [&]() -> std::size_t {
    const std::uint8_t high = take();
    return static_cast<std::size_t>(high << 8 | take());
  };
  const std::uint8_t modeByte = take();
  const int whitespaceMode = modeByte % 4;
  const int bodyMode = 4 + (modeByte >> 2) % 4;
  const int profile = (modeByte & 0x10U) != 0 ? PAGEFILTER_PROFILE_SAFE : PAGEFILTER_PROFILE_EXACT;
  std::vector<std::size_t> chunks(1U + (take() & 0x0FU));
  bool anyNonEmpty = false;
  for (std::size_t& chunk : chunks) anyNonEmpty |= (chunk = take16()) > 0;
  const std::size_t capacity = take16();
  const std::string_view page(reinterpret_cast<const char*>(data) + at, size - at);
  // Empty chunks are written too, but some chunk must carry the page on.
  if (!anyNonEmpty) chunks.push_back(page.size());

  const pagefilter::Modes modes = pagefilter::Modes::fromNumbers(whitespaceMode, bodyMode);
  const pagefilter::Profile cxxProfile = profile == PAGEFILTER_PROFILE_SAFE ? pagefilter::Profile::Safe
                                                                           : pagefilter::Profile::Exact;
  const std::string whole = pagefilter::filter(page, modes, cxxProfile);
  PAGEFILTER_FUZZ_CHECK(whole.size() <= page.size());

  // C++: the sink form and the string form take turns chunk by chunk.
  pagefilter::Filter filter(modes, cxxProfile);
  pagefilter_filter* cFilter = nullptr;
  PAGEFILTER_FUZZ_CHECK(pagefilter_create_profile(whitespaceMode, bodyMode, profile, &cFilter) == PAGEFILTER_OK);
  std::string streamed;
  std::string cStreamed;
  auto sink = [&streamed](std::string_view piece) { streamed += piece; };
  std::size_t offset = 0;
  for (std::size_t i = 0; offset < page.size(); ++i) {
    const std::string_view chunk = page.substr(offset, chunks[i % chunks.size()]);
    offset += chunk.size();
    if (i % 2 == 0) {
      filter.write(chunk, sink);
    } else {
      filter.write(chunk, streamed);
    }
    PAGEFILTER_FUZZ_CHECK(pagefilter_write(cFilter, chunk.data(), chunk.size(), appendTo, &cStreamed) ==
                          PAGEFILTER_OK);
  }
  filter.finish(sink);
  PAGEFILTER_FUZZ_CHECK(pagefilter_finish(cFilter, appendTo, &cStreamed) == PAGEFILTER_OK);
  pagefilter_destroy(cFilter);
  PAGEFILTER_FUZZ_CHECK(streamed == whole);
  PAGEFILTER_FUZZ_CHECK(cStreamed == whole);

  // C one call into a buffer of exactly `capacity` bytes (a sanitizer sees
  // any write past it).
  std::vector<unsigned char> buffer(capacity);
  std::size_t needed = 0;
  const int status = pagefilter_filter_page_profile(whitespaceMode, bodyMode, profile, page.data(), page.size(),
                                                    buffer.data(), buffer.size(), &needed);
  PAGEFILTER_FUZZ_CHECK(needed == whole.size());
  PAGEFILTER_FUZZ_CHECK(status == (capacity >= whole.size() ? PAGEFILTER_OK : PAGEFILTER_ERROR_BUFFER_SIZE));
  const std::size_t kept = capacity < whole.size() ? capacity : whole.size();
  PAGEFILTER_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(buffer.data()), kept) ==
                        std::string_view(whole).substr(0, kept));
  return 0;
}
