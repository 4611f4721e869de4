// pagefilter: filters HTML pages in memory (C++20).
//
// Two stages run over a page, in this order. The whitespace stage collapses
// runs of spaces, drops tabs, or both. The body filter stage copies the page
// up to and including the line that holds its first <BODY> tag, and after
// that strips HTML comments, joins short lines into lines of more than 300
// bytes, or both. A mode for each stage says what it does (Modes, and the
// table in <pagefilter/modes.h>). All work is on bytes: no character encoding
// is assumed. The output for a page is the same however the page is cut into
// chunks, and the same as the pagefilter programs give for that page and
// those modes.
//
// Threads: the library keeps no shared state. Distinct Filters may be used
// from distinct threads at once, and filter() from any number of threads;
// one Filter is used by one thread at a time.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "pagefilter/export.h"
#include "pagefilter/modes.h"
#include "pagefilter/version.h"

namespace pagefilter {

// The mode of each stage. WhitespaceMode and BodyMode come from the mode
// table: their numbers are 0-3 and 4-7.
struct PAGEFILTER_API Modes {
  WhitespaceMode whitespace = WhitespaceMode::CollapseSpacesDropTabs;  // the typical run: 2 and 6
  BodyMode body = BodyMode::StripCommentsJoinLines;

  // Checked: throws std::invalid_argument naming the value and the values
  // allowed (0-3, 4-7) for a number outside its stage's range.
  static Modes fromNumbers(int whitespace, int body);

  friend bool operator==(const Modes&, const Modes&) = default;
};

// What a Filter hands its output to: anything callable with a
// std::string_view, called once per piece of output.
template <class Sink>
concept OutputSink = std::invocable<Sink&, std::string_view>;

// How the modes apply: Profile::Exact, as the pagefilter program applies
// them, byte for byte; Profile::Safe, wherever they change nothing that a
// reader of the page sees. The safe profile reads the page as the HTML
// tokenizer does, and keeps as they are attribute values, the contents of
// raw text elements (script, style, textarea, title, noscript, ...), the
// text of pre, listing and output, SVG and MathML content, declarations,
// conditional comments and comments whose removal would make new markup; it
// turns a dropped tab or line break between two words into one space, keeps
// a line break where a space would render differently (beside a zero-width
// space, between wide characters), strips comments and joins lines
// everywhere else, and passes a page in UTF-16, or in ISO-2022-JP from its
// first ESC, unchanged. It cannot know what CSS does: an element that
// white-space: pre sets apart is filtered like any other.
// (Profile is defined in <pagefilter/modes.h>.)

// Streaming filter: one page at a time, in chunks of any size (0 bytes to
// several GiB in all); memory stays constant (two areas of at most 200 KB,
// sized to the largest chunk seen, and one of 64 KB where chunks of less
// than 16 KB are gathered, so that small chunks cost no more per byte than
// large ones: their output comes with a later call).
//
// Each write(), flush() or finish() throws std::logic_error when the filter
// is finished, or when a sink threw during an earlier call (that call's
// output is incomplete); reset() makes it usable again. std::bad_alloc
// passes on. A moved-from Filter may be assigned to or destroyed; every
// other call on it throws std::logic_error.
class PAGEFILTER_API Filter {
 public:
  explicit Filter(Modes modes = {});
  Filter(Modes modes, Profile profile);
  ~Filter();
  Filter(Filter&&) noexcept;
  Filter& operator=(Filter&&) noexcept;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Filters the next chunk of the page and hands each piece of output to
  // `sink` as it is made. No copy: the view points into the filter's own
  // area (or into `input`) and is valid only during the call.
  template <OutputSink Sink>
  void write(std::string_view input, Sink&& sink) {
    auto call = [&sink](std::string_view piece) { sink(piece); };
    writeTo(input, &forward<decltype(call)>, &call);
  }

  // Hands the output of the gathered small chunks to `sink` now. Bytes that
  // only later input can settle (a "<!-" that may begin a comment) stay held
  // back: the page goes on with the next write().
  template <OutputSink Sink>
  void flush(Sink&& sink) {
    auto call = [&sink](std::string_view piece) { sink(piece); };
    flushTo(&forward<decltype(call)>, &call);
  }

  // Ends the page: hands everything still held back to `sink`. Then the
  // filter is finished until reset().
  template <OutputSink Sink>
  void finish(Sink&& sink) {
    auto call = [&sink](std::string_view piece) { sink(piece); };
    finishTo(&forward<decltype(call)>, &call);
  }

  // The same, appending the output to `out`, written straight into the
  // string's storage.
  void write(std::string_view input, std::string& out);
  void flush(std::string& out);
  void finish(std::string& out);

  // Back to the state of a new filter, same modes, for the next page.
  void reset();
  [[nodiscard]] Modes modes() const;
  [[nodiscard]] Profile profile() const;

 private:
  class State;
  using SinkCall = void (*)(void* sink, const char* data, std::size_t size);

  template <class Call>
  static void forward(void* call, const char* data, std::size_t size) {
    (*static_cast<Call*>(call))(std::string_view(data, size));
  }

  void writeTo(std::string_view input, SinkCall call, void* sink);
  void flushTo(SinkCall call, void* sink);
  void finishTo(SinkCall call, void* sink);

  std::unique_ptr<State> state_;
};

// A whole page in one call. The output is never longer than the page.
[[nodiscard]] PAGEFILTER_API std::string filter(std::string_view page, Modes modes = {});
[[nodiscard]] PAGEFILTER_API std::string filter(std::string_view page, Modes modes, Profile profile);

// The version of the library that is running, as PAGEFILTER_VERSION_STRING
// and PAGEFILTER_VERSION_NUMBER give that of the headers.
[[nodiscard]] PAGEFILTER_API const char* version() noexcept;
[[nodiscard]] PAGEFILTER_API unsigned versionNumber() noexcept;

// The instruction set whose kernels the library runs on this processor,
// chosen once: "avx512", "avx2", "sse2", "neon" or "scalar".
[[nodiscard]] PAGEFILTER_API const char* kernels() noexcept;

}  // namespace pagefilter
