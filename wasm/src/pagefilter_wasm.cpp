// The functions that the JavaScript package calls. The C interface as it is,
// with two things that a caller in JavaScript cannot do itself: the input
// goes through one fixed area of WebAssembly memory (JavaScript copies each
// piece of a chunk into it), and the sink hands each piece of output to
// JavaScript, which copies it out during the call. So the memory that a
// filter uses does not depend on the size of the page or of its chunks.
#include <emscripten.h>
#include <emscripten/heap.h>

#include <cstddef>
#include <cstdint>

#include "core/block_output.h"
#include "pagefilter/pagefilter.h"

namespace {

// Four blocks of the library: every write but the last of a chunk fills
// whole blocks.
constexpr std::size_t kInputSize = 4 * static_cast<std::size_t>(pagefilter::detail::kBlockSize);
alignas(16) unsigned char input[kInputSize];

// Module.onOutput(pointer, size), which the package sets when it loads the
// module, copies the bytes out; it returns 0 to go on and 1 to stop the call
// (the filter then needs a reset). It never calls back into the module.
EM_JS(int, pagefilter_wasm_output, (const unsigned char* data, std::size_t size), {
  return Module["onOutput"](data >>> 0, size >>> 0);
});

int toJavaScript(void*, const unsigned char* data, std::size_t size) {
  return pagefilter_wasm_output(data, size);
}

}  // namespace

extern "C" {

// The input area: its address and size.
EMSCRIPTEN_KEEPALIVE unsigned char* pagefilter_wasm_input() { return input; }
EMSCRIPTEN_KEEPALIVE std::size_t pagefilter_wasm_input_size() { return kInputSize; }

// The most memory the module may grow to, in bytes.
EMSCRIPTEN_KEEPALIVE std::size_t pagefilter_wasm_memory_limit() { return emscripten_get_heap_max(); }

// A new filter for the modes and profile (PAGEFILTER_PROFILE_EXACT or
// PAGEFILTER_PROFILE_SAFE), or minus the status when it cannot be made
// (addresses are positive: the memory stays below 2 GiB).
EMSCRIPTEN_KEEPALIVE std::intptr_t pagefilter_wasm_create(int whitespace_mode, int body_mode, int profile) {
  pagefilter_filter* filter = nullptr;
  const int status = pagefilter_create_profile(whitespace_mode, body_mode, profile, &filter);
  return status == PAGEFILTER_OK ? reinterpret_cast<std::intptr_t>(filter) : -status;
}

// Filters the first `size` bytes of the input area; the output goes to
// Module.onOutput during the call, as for flush and finish.
EMSCRIPTEN_KEEPALIVE int pagefilter_wasm_write(pagefilter_filter* filter, std::size_t size) {
  if (size > kInputSize) return PAGEFILTER_ERROR_ARGUMENT;
  return pagefilter_write(filter, input, size, toJavaScript, nullptr);
}

EMSCRIPTEN_KEEPALIVE int pagefilter_wasm_flush(pagefilter_filter* filter) {
  return pagefilter_flush(filter, toJavaScript, nullptr);
}

EMSCRIPTEN_KEEPALIVE int pagefilter_wasm_finish(pagefilter_filter* filter) {
  return pagefilter_finish(filter, toJavaScript, nullptr);
}

}  // extern "C"
