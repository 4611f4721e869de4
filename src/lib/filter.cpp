// The C++ interface.
#include <stdexcept>
#include <string>

#include "lib/stream.h"
#include "pagefilter/pagefilter.hpp"

namespace pagefilter {
namespace lib {

void checkModes(Modes modes) {
  const int whitespace = static_cast<int>(modes.whitespace);
  const int body = static_cast<int>(modes.body);
  if (whitespace < 0 || whitespace > 3) {
    throw std::invalid_argument("pagefilter: whitespace mode " + std::to_string(whitespace) +
                                " is not one of 0-3");
  }
  if (body < 4 || body > 7) {
    throw std::invalid_argument("pagefilter: body mode " + std::to_string(body) +
                                " is not one of 4-7");
  }
}

}  // namespace lib

namespace {

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Modes Modes::fromNumbers(int whitespace, int body) {
  const Modes modes{static_cast<WhitespaceMode>(whitespace), static_cast<BodyMode>(body)};
  lib::checkModes(modes);
  return modes;
}

class Filter::State : public lib::Stream {
 public:
  using Stream::Stream;
};

Filter::Filter(Modes modes) : state_(std::make_unique<State>(modes)) {}
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

namespace {

template <class State>
State& live(const std::unique_ptr<State>& state) {
  if (!state) throw std::logic_error("pagefilter: the filter was moved from");
  return *state;
}

}  // namespace

void Filter::writeTo(std::string_view input, SinkCall call, void* sink) {
  auto& state = live(state_);
  lib::SinkTarget target(state.outputArea(), [call, sink](const unsigned char* data, std::size_t size) {
    call(sink, reinterpret_cast<const char*>(data), size);
  });
  state.write(bytesOf(input), input.size(), target);
}

void Filter::finishTo(SinkCall call, void* sink) {
  auto& state = live(state_);
  lib::SinkTarget target(state.outputArea(), [call, sink](const unsigned char* data, std::size_t size) {
    call(sink, reinterpret_cast<const char*>(data), size);
  });
  state.finish(target);
}

void Filter::write(std::string_view input, std::string& out) {
  lib::StringTarget target(out);
  live(state_).write(bytesOf(input), input.size(), target);
}

void Filter::finish(std::string& out) {
  lib::StringTarget target(out);
  live(state_).finish(target);
}

void Filter::reset() { live(state_).reset(); }

Modes Filter::modes() const { return live(state_).modes(); }

std::string filter(std::string_view page, Modes modes) {
  lib::Stream stream(modes);
  std::string out;
  // One allocation: the output is never longer than the page, and the room
  // that the string holds while a block is written stays within this.
  out.reserve(page.size() + lib::Stream::kRoomPastInput);
  lib::StringTarget target(out);
  stream.writeWhole(bytesOf(page), page.size(), target);
  stream.finish(target);
  return out;
}

const char* version() noexcept { return PAGEFILTER_VERSION; }

}  // namespace pagefilter
