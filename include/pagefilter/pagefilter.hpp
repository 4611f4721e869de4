// pagefilter: the whitespace stage and the body filter stage of HTML pages,
// in memory. The output is byte for byte what the pagefilter program writes
// to "abcx2_" (or "abcx1_" when the body mode is Skip) for the same page and
// modes, however the input is cut into chunks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "pagefilter/export.h"

namespace pagefilter {

// Mode numbers exactly as in "config.ini".
enum class WhitespaceMode : int { CollapseSpaces = 0, DropTabs = 1, CollapseSpacesDropTabs = 2, Skip = 3 };
enum class BodyMode : int { StripComments = 4, JoinLines = 5, StripCommentsJoinLines = 6, Skip = 7 };

struct PAGEFILTER_API Modes {
  WhitespaceMode whitespace = WhitespaceMode::CollapseSpacesDropTabs;  // the typical run: 2 and 6
  BodyMode body = BodyMode::StripCommentsJoinLines;

  // Checked: throws std::invalid_argument naming the value and the values
  // allowed (0-3, 4-7) for an unknown one.
  static Modes fromNumbers(int whitespace, int body);

  friend bool operator==(const Modes&, const Modes&) = default;
};

// Streaming filter: both stages in one pass in memory. Chunks of any size
// (0 bytes to several GiB in total); memory stays constant (two areas of at
// most 200 KB, sized to the largest chunk seen, and one of 64 KB where
// chunks of less than 16 KB are gathered, so that small chunks cost no more
// per byte than large ones: their output comes with a later call).
//
// Each write() or finish() throws std::logic_error when the filter is
// finished, or when a sink threw during an earlier call (that call's output
// is incomplete); reset() makes it usable again. std::bad_alloc passes on.
class PAGEFILTER_API Filter {
 public:
  explicit Filter(Modes modes = {});
  ~Filter();
  Filter(Filter&&) noexcept;
  Filter& operator=(Filter&&) noexcept;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Hands each piece of output to `sink(std::string_view)` as it is made.
  // No copy: the view points into the filter's own area (or into `input`)
  // and is valid only during the call. Any callable taking std::string_view.
  template <class Sink>
  void write(std::string_view input, Sink&& sink) {
    auto call = [&sink](std::string_view piece) { sink(piece); };
    writeTo(input, &forward<decltype(call)>, &call);
  }

  // Flushes what is held back; then the filter is finished.
  template <class Sink>
  void finish(Sink&& sink) {
    auto call = [&sink](std::string_view piece) { sink(piece); };
    finishTo(&forward<decltype(call)>, &call);
  }

  // Appends the output to `out`, written straight into the string's storage.
  void write(std::string_view input, std::string& out);
  void finish(std::string& out);

  // Back to the state of a new filter, same modes.
  void reset();
  [[nodiscard]] Modes modes() const;

 private:
  class State;
  using SinkCall = void (*)(void* sink, const char* data, std::size_t size);

  template <class Call>
  static void forward(void* sink, const char* data, std::size_t size) {
    (*static_cast<Call*>(sink))(std::string_view(data, size));
  }

  void writeTo(std::string_view input, SinkCall call, void* sink);
  void finishTo(SinkCall call, void* sink);

  std::unique_ptr<State> state_;
};

// One call for a page in memory. The output is never longer than the page.
[[nodiscard]] PAGEFILTER_API std::string filter(std::string_view page, Modes modes = {});

// The library's version, "1.0.0".
[[nodiscard]] PAGEFILTER_API const char* version() noexcept;

}  // namespace pagefilter
