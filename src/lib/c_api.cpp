// The C interface: the C++ one behind a wall that no exception crosses.
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>

#include "lib/stream.h"
#include "lib/targets.h"
#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"

// The handle behind the C interface holds only a stream; building it with a mode or profile out of
// range throws, which the create functions turn into a status.
struct pagefilter_filter {
  pagefilter_filter(pagefilter::Modes modes, pagefilter::Profile profile) : stream(modes, profile) {}
  pagefilter::detail::Stream stream;
};

namespace {

using pagefilter::Modes;
namespace detail = pagefilter::detail;

// Thrown through the stream when a sink refuses more output; the stream is
// then left interrupted.
struct SinkRefused {};

// The numbers are cast unchecked here; the stream that receives them is what rejects values out of
// range.
Modes modesOf(int whitespace, int body) {
  return Modes{static_cast<pagefilter::WhitespaceMode>(whitespace),
               static_cast<pagefilter::BodyMode>(body)};
}

// Runs `action`, turning whatever it throws into a status.
template <class Action>
int guarded(Action&& action) noexcept {
  // Each exception the C++ side may throw maps to one status, and catch (...) keeps any other from
  // crossing into C code.
  try {
    action();
    return PAGEFILTER_OK;
  } catch (const SinkRefused&) {
    return PAGEFILTER_ERROR_SINK;
  } catch (const std::bad_alloc&) {
    return PAGEFILTER_ERROR_MEMORY;
  } catch (const std::length_error&) {
    return PAGEFILTER_ERROR_MEMORY;
  } catch (const std::invalid_argument&) {
    return PAGEFILTER_ERROR_MODE;
  } catch (...) {
    return PAGEFILTER_ERROR_INTERNAL;
  }
}

// Any nonzero return from the C sink throws SinkRefused, which unwinds out of the stream into
// guarded and becomes PAGEFILTER_ERROR_SINK.
auto sinkCall(pagefilter_sink sink, void* context) {
  return [sink, context](const unsigned char* data, std::size_t size) {
    if (sink(context, data, size) != 0) throw SinkRefused{};
  };
}

}  // namespace

extern "C" {

int pagefilter_create(int whitespace_mode, int body_mode, pagefilter_filter** filter) {
  return pagefilter_create_profile(whitespace_mode, body_mode, PAGEFILTER_PROFILE_EXACT, filter);
}

int pagefilter_create_profile(int whitespace_mode, int body_mode, int profile, pagefilter_filter** filter) {
  // Only a null handle pointer is refused before anything else; after it, *filter is cleared so
  // that a failed creation leaves null rather than an old value.
  if (filter == nullptr) return PAGEFILTER_ERROR_ARGUMENT;
  *filter = nullptr;
  // A mode or profile out of range throws std::invalid_argument: PAGEFILTER_ERROR_MODE.
  return guarded([&] {
    *filter = new pagefilter_filter(modesOf(whitespace_mode, body_mode), static_cast<pagefilter::Profile>(profile));
  });
}

int pagefilter_write(pagefilter_filter* filter, const void* data, size_t size, pagefilter_sink sink,
                     void* context) {
  // A null data pointer is accepted only with a size of 0, so an empty write may pass null.
  if (filter == nullptr || sink == nullptr || (data == nullptr && size > 0)) {
    return PAGEFILTER_ERROR_ARGUMENT;
  }
  // A finished or interrupted stream takes nothing more until pagefilter_reset; this is checked
  // before any target is built.
  if (!filter->stream.open()) return PAGEFILTER_ERROR_STATE;
  return guarded([&] {
    // The target lives for this one call, since each call may bring a different sink and context.
    detail::SinkTarget target(filter->stream.outputArea(), sinkCall(sink, context));
    filter->stream.write(static_cast<const unsigned char*>(data), size, target);
  });
}

int pagefilter_flush(pagefilter_filter* filter, pagefilter_sink sink, void* context) {
  if (filter == nullptr || sink == nullptr) return PAGEFILTER_ERROR_ARGUMENT;
  if (!filter->stream.open()) return PAGEFILTER_ERROR_STATE;
  return guarded([&] {
    detail::SinkTarget target(filter->stream.outputArea(), sinkCall(sink, context));
    filter->stream.flush(target);
  });
}

int pagefilter_finish(pagefilter_filter* filter, pagefilter_sink sink, void* context) {
  if (filter == nullptr || sink == nullptr) return PAGEFILTER_ERROR_ARGUMENT;
  if (!filter->stream.open()) return PAGEFILTER_ERROR_STATE;
  return guarded([&] {
    detail::SinkTarget target(filter->stream.outputArea(), sinkCall(sink, context));
    filter->stream.finish(target);
  });
}

// Reset has no open() check, so it is the way back from PAGEFILTER_ERROR_STATE for a finished or
// interrupted filter alike.
int pagefilter_reset(pagefilter_filter* filter) {
  if (filter == nullptr) return PAGEFILTER_ERROR_ARGUMENT;
  filter->stream.reset();
  return PAGEFILTER_OK;
}

// Deleting a null pointer does nothing in C++, so a null handle may be destroyed.
void pagefilter_destroy(pagefilter_filter* filter) { delete filter; }

int pagefilter_filter_page(int whitespace_mode, int body_mode, const void* page, size_t page_size,
                           void* output, size_t output_capacity, size_t* output_size) {
  return pagefilter_filter_page_profile(whitespace_mode, body_mode, PAGEFILTER_PROFILE_EXACT, page, page_size, output,
                                        output_capacity, output_size);
}

int pagefilter_filter_page_profile(int whitespace_mode, int body_mode, int profile, const void* page,
                                   size_t page_size, void* output, size_t output_capacity, size_t* output_size) {
  if (output_size == nullptr || (page == nullptr && page_size > 0) ||
      (output == nullptr && output_capacity > 0)) {
    return PAGEFILTER_ERROR_ARGUMENT;
  }
  *output_size = 0;
  // The modes are checked first: a mode or profile out of range throws
  // std::invalid_argument, PAGEFILTER_ERROR_MODE.
  std::optional<detail::Stream> stream;
  // The stream is built before the overlap check below, so a bad mode or profile is reported ahead
  // of an overlapping buffer.
  int status = guarded(
      [&] { stream.emplace(modesOf(whitespace_mode, body_mode), static_cast<pagefilter::Profile>(profile)); });
  if (status != PAGEFILTER_OK) return status;
  // The output may share the page's memory if it starts where the page does
  // or before: what is written never reaches input not yet read.
  const auto pageStart = reinterpret_cast<std::uintptr_t>(page);
  const auto outputStart = reinterpret_cast<std::uintptr_t>(output);
  // The ranges overlap when each starts before the other ends: a page at 1000 of 100 bytes and an
  // output at 1050 of 200 bytes overlap, and since 1050 is past 1000 the call is refused.
  const bool shared = page_size > 0 && output_capacity > 0 && outputStart < pageStart + page_size &&
                      pageStart < outputStart + output_capacity;
  if (shared && outputStart > pageStart) return PAGEFILTER_ERROR_ARGUMENT;
  status = guarded([&] {
    detail::BufferTarget target(stream->outputArea(), static_cast<unsigned char*>(output), output_capacity, shared);
    stream->write(static_cast<const unsigned char*>(page), page_size, target, detail::Stream::Input::Whole);
    stream->finish(target);
    *output_size = target.size();
  });
  // The target's size may exceed the capacity, so a short buffer returns
  // PAGEFILTER_ERROR_BUFFER_SIZE with *output_size holding the length the whole output needed.
  if (status == PAGEFILTER_OK && *output_size > output_capacity) return PAGEFILTER_ERROR_BUFFER_SIZE;
  return status;
}

// Each known status has a fixed message, and any other value gets "unknown status", so the result
// is never null.
const char* pagefilter_error_string(int status) {
  switch (status) {
    case PAGEFILTER_OK: return "success";
    case PAGEFILTER_ERROR_MODE: return "a whitespace mode not in 0-3, a body mode not in 4-7 or an unknown profile";
    case PAGEFILTER_ERROR_ARGUMENT: return "a null pointer where one is needed, or an output buffer that starts inside the page";
    case PAGEFILTER_ERROR_BUFFER_SIZE: return "the output buffer is too short for the output";
    case PAGEFILTER_ERROR_MEMORY: return "out of memory";
    case PAGEFILTER_ERROR_STATE: return "the filter is finished or was interrupted; reset it first";
    case PAGEFILTER_ERROR_SINK: return "the sink stopped the output";
    case PAGEFILTER_ERROR_INTERNAL: return "internal error";
    default: return "unknown status";
  }
}

const char* pagefilter_version(void) { return pagefilter::version(); }

unsigned pagefilter_version_number(void) { return pagefilter::versionNumber(); }

const char* pagefilter_kernels(void) { return pagefilter::kernels(); }

}  // extern "C"
