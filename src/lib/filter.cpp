// The C++ interface.
#include <stdexcept>
#include <string>

#include "lib/stream.h"
#include "lib/targets.h"
#include "pagefilter/pagefilter.hpp"

namespace pagefilter {
namespace detail {

// The settings are checked in the order whitespace, body, profile, so the first one out of range
// names the error, and each message gives the accepted range.
void checkSettings(int whitespace, int body, int profile) {
  if (!whitespaceModeOf(whitespace)) {
    throw std::invalid_argument("pagefilter: whitespace mode " + std::to_string(whitespace) +
                                " is not one of 0-3");
  }
  if (!bodyModeOf(body)) {
    throw std::invalid_argument("pagefilter: body mode " + std::to_string(body) + " is not one of 4-7");
  }
  if (!profileOf(profile)) {
    throw std::invalid_argument("pagefilter: profile " + std::to_string(profile) + " is not one of 0-1");
  }
}

}  // namespace detail

namespace {

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// Profile::Exact is passed so that the check falls on the two modes only.
Modes Modes::fromNumbers(int whitespace, int body) {
  detail::checkSettings(whitespace, body, static_cast<int>(Profile::Exact));
  return Modes{static_cast<WhitespaceMode>(whitespace), static_cast<BodyMode>(body)};
}

// State adds nothing to Stream; being defined here, it keeps the stream's type out of the public
// header.
class Filter::State : public detail::Stream {
 public:
  using Stream::Stream;
};

Filter::Filter(Modes modes) : state_(std::make_unique<State>(modes)) {}
Filter::Filter(Modes modes, Profile profile) : state_(std::make_unique<State>(modes, profile)) {}
// Defaulted here, where State is complete, since a unique_ptr needs the full type to destroy what
// it holds.
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

namespace {

// A moved-from Filter holds a null state, and every later call on it throws std::logic_error
// through this check instead of dereferencing null.
template <class State>
State& live(const std::unique_ptr<State>& state) {
  if (!state) throw std::logic_error("pagefilter: the filter was moved from");
  return *state;
}

// The stream's output handed to a caller's sink.
auto sinkTarget(detail::Stream& stream, void (*call)(void*, const char*, std::size_t), void* sink) {
  // The lambda hands the stream's unsigned bytes to the caller's char-based callback, with the
  // sink pointer passed through as given.
  return detail::SinkTarget(stream.outputArea(), [call, sink](const unsigned char* data, std::size_t size) {
    call(sink, reinterpret_cast<const char*>(data), size);
  });
}

}  // namespace

// Output reaches the sink in pieces as the stream produces them, not as one string at the end.
void Filter::writeTo(std::string_view input, SinkCall call, void* sink) {
  auto& state = live(state_);
  auto target = sinkTarget(state, call, sink);
  state.write(bytesOf(input), input.size(), target);
}

void Filter::flushTo(SinkCall call, void* sink) {
  auto& state = live(state_);
  auto target = sinkTarget(state, call, sink);
  state.flush(target);
}

void Filter::finishTo(SinkCall call, void* sink) {
  auto& state = live(state_);
  auto target = sinkTarget(state, call, sink);
  state.finish(target);
}

// Each call builds a fresh target over out, so successive calls may hand different strings.
void Filter::write(std::string_view input, std::string& out) {
  detail::StringTarget target(out);
  live(state_).write(bytesOf(input), input.size(), target);
}

void Filter::flush(std::string& out) {
  detail::StringTarget target(out);
  live(state_).flush(target);
}

void Filter::finish(std::string& out) {
  detail::StringTarget target(out);
  live(state_).finish(target);
}

void Filter::reset() { live(state_).reset(); }

Modes Filter::modes() const { return live(state_).modes(); }

Profile Filter::profile() const { return live(state_).profile(); }

std::string filter(std::string_view page, Modes modes) { return filter(page, modes, Profile::Exact); }

// A stream of its own for each call, so this function keeps no state between pages.
std::string filter(std::string_view page, Modes modes, Profile profile) {
  detail::Stream stream(modes, profile);
  std::string out;
  // One allocation: the output is never longer than the page, and the room
  // that the string holds while a block is written stays within this.
  out.reserve(page.size() + detail::Stream::kRoomPastInput);
  detail::StringTarget target(out);
  stream.write(bytesOf(page), page.size(), target, detail::Stream::Input::Whole);
  stream.finish(target);
  return out;
}

const char* version() noexcept { return PAGEFILTER_VERSION_STRING; }

unsigned versionNumber() noexcept { return PAGEFILTER_VERSION_NUMBER; }

// Names the kernel set that bestImplementation picks on this machine; any value not listed reads
// as "scalar".
const char* kernels() noexcept {
  switch (detail::bestImplementation()) {
    case detail::Implementation::Avx512: return "avx512";
    case detail::Implementation::Avx2: return "avx2";
    case detail::Implementation::Sse2: return "sse2";
    case detail::Implementation::Neon: return "neon";
    default: return "scalar";
  }
}

}  // namespace pagefilter
