// pagefilter._pagefilter: the library bound for Python.
//
// Bytes are filtered with the GIL released, so that Python threads filtering at
// once use every processor. While the GIL is released no Python object is
// touched: the input is a buffer export held for the whole call (a bytearray
// cannot be resized while it is exported), and the output goes into a bytes
// object that no other code can see yet.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "files/atomic_file.h"
#include "files/file_filter.h"
#include "files/overlap.h"
#include "files/progress_line.h"
#include "files/tree.h"
#include "pagefilter/pagefilter.hpp"

namespace py = pybind11;

namespace {

// Below this size a call keeps the GIL: giving it up and taking it back can
// cost more than filtering a few kilobytes, and a thread that gives it up may
// wait a whole switch interval to get it back.
constexpr std::size_t kReleaseThreshold = 16 * 1024;

// Room for bytes that the filter held back from an earlier chunk and lets out
// with the next one.
constexpr std::size_t kFeedSlack = 64;

// The output of a flush: the filter gathers at most 64 KB of small chunks.
constexpr std::size_t kFlushRoom = std::size_t{64} * 1024 + kFeedSlack;

// A TypeError that names the argument and what it takes: "filter()
// argument 'data' must be a bytes-like object, not 'str'".
[[noreturn]] void wrongType(const char* argument, const char* wanted, py::handle given) {
  PyErr_Format(PyExc_TypeError, "%s must be %s, not '%s'", argument, wanted, Py_TYPE(given.ptr())->tp_name);
  throw py::error_already_set();
}

// "0-3": the numbers of a stage's modes, from the mode table.
template <class Names>
std::string numbersOf(const Names& names) {
  return std::to_string(std::begin(names)->number) + "-" + std::to_string(std::rbegin(names)->number);
}

// "0 collapse-spaces, 1 drop-tabs, 2 both, 3 none".
template <class Names>
std::string listOf(const Names& names) {
  std::string text;
  for (const pagefilter::ModeName& mode : names) {
    text += (text.empty() ? "" : ", ") + std::to_string(mode.number) + " " + std::string(mode.name);
  }
  return text;
}

// The library's defaults, the modes of a typical run.
constexpr int kDefaultWhitespace = static_cast<int>(pagefilter::Modes{}.whitespace);
constexpr int kDefaultBody = static_cast<int>(pagefilter::Modes{}.body);

// A mode argument: an int, or anything that stands for one (the IntEnums),
// checked against its stage's modes by the table's one check. A ValueError
// names the argument and the value as the caller gave it, however large.
template <class Names, class Check>
int modeNumber(py::handle value, const std::string& argument, const Names& names, Check check) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    wrongType(argument.c_str(), "an int or a member of pagefilter.WhitespaceMode or BodyMode", value);
  }
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long wide = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (wide == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow == 0 && wide >= INT_MIN && wide <= INT_MAX && check(static_cast<int>(wide))) {
    return static_cast<int>(wide);
  }
  throw py::value_error(argument + " must be a mode " + numbersOf(names) + ", not " +
                        std::string(py::str(number)));
}

pagefilter::Modes modesFrom(py::handle whitespace, py::handle body, const char* function) {
  const std::string prefix = std::string(function) + "() argument ";
  return pagefilter::Modes::fromNumbers(
      modeNumber(whitespace, prefix + "'whitespace'", pagefilter::kWhitespaceModeNames,
                 [](int number) { return pagefilter::whitespaceModeOf(number).has_value(); }),
      modeNumber(body, prefix + "'body'", pagefilter::kBodyModeNames,
                 [](int number) { return pagefilter::bodyModeOf(number).has_value(); }));
}

// The memory of a bytes-like object, exported for the length of one call.
class ByteView {
 public:
  ByteView(py::handle object, const char* argument) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
      PyErr_Clear();
      wrongType(argument, "a bytes-like object (bytes, bytearray, memoryview)", object);
    }
  }
  ~ByteView() { PyBuffer_Release(&view_); }
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;

  [[nodiscard]] std::string_view bytes() const {
    return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// Builds the result of a call in a bytes object sized up front, so each output
// byte is copied once, from the filter's area into the result. Output beyond
// that size (held-back bytes let out late) goes to a spill string.
class BytesBuilder {
 public:
  // Needs the GIL.
  explicit BytesBuilder(std::size_t expected) : capacity_(std::max<std::size_t>(expected, 1)) {
    // At least one byte: a zero-length request returns the shared empty bytes
    // object, which must not be written to or resized.
    object_ = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity_)));
    if (!object_) throw py::error_already_set();
    data_ = PyBytes_AS_STRING(object_.ptr());
  }

  // Runs without the GIL: touches only memory that this builder owns.
  void append(std::string_view piece) {
    if (spill_.empty()) {
      const std::size_t n = std::min(capacity_ - size_, piece.size());
      std::memcpy(data_ + size_, piece.data(), n);
      size_ += n;
      piece.remove_prefix(n);
    }
    spill_.append(piece);
  }

  // Needs the GIL.
  py::bytes take() {
    if (!spill_.empty()) {
      py::bytes joined = py::reinterpret_steal<py::bytes>(
          PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size_ + spill_.size())));
      if (!joined) throw py::error_already_set();
      char* out = PyBytes_AS_STRING(joined.ptr());
      std::memcpy(out, data_, size_);
      std::memcpy(out + size_, spill_.data(), spill_.size());
      return joined;
    }
    PyObject* raw = object_.release().ptr();
    if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(size_)) != 0) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(raw);
  }

 private:
  std::size_t capacity_;
  py::object object_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::string spill_;
};

// Gives up the GIL for inputs large enough to be worth it.
class MaybeRelease {
 public:
  explicit MaybeRelease(std::size_t inputSize) {
    if (inputSize >= kReleaseThreshold) release_.emplace();
  }

 private:
  std::optional<py::gil_scoped_release> release_;
};

pagefilter::Profile profileOf(bool safe) { return safe ? pagefilter::Profile::Safe : pagefilter::Profile::Exact; }

py::bytes filterBytes(py::handle data, py::handle whitespace, py::handle body, bool safe) {
  const pagefilter::Modes modes = modesFrom(whitespace, body, "filter");
  const ByteView input(data, "filter() argument 'data'");
  BytesBuilder out(input.bytes().size());  // the output is never longer than the page
  {
    const MaybeRelease release(input.bytes().size());
    pagefilter::Filter filter(modes, profileOf(safe));
    const auto sink = [&out](std::string_view piece) { out.append(piece); };
    filter.write(input.bytes(), sink);
    filter.finish(sink);
  }
  return out.take();
}

// The streaming filter. Calls on one object from several threads are
// serialised by its own lock, taken after the GIL is given up: a thread that
// waits for the lock never holds the GIL that the lock's holder needs.
class StreamFilter {
 public:
  StreamFilter(py::handle whitespace, py::handle body, bool safe)
      : filter_(modesFrom(whitespace, body, "Filter"), profileOf(safe)) {}

  py::bytes feed(py::handle chunk) {
    const ByteView input(chunk, "feed() argument 'chunk'");
    BytesBuilder out(input.bytes().size() + kFeedSlack);
    {
      const MaybeRelease release(input.bytes().size());
      const std::lock_guard lock(mutex_);
      filter_.write(input.bytes(), [&out](std::string_view piece) { out.append(piece); });
    }
    return out.take();
  }

  py::bytes flush() {
    BytesBuilder out(kFlushRoom);
    {
      const MaybeRelease release(kFlushRoom);
      const std::lock_guard lock(mutex_);
      filter_.flush([&out](std::string_view piece) { out.append(piece); });
    }
    return out.take();
  }

  py::bytes finish() {
    BytesBuilder out(kFeedSlack);
    {
      const std::lock_guard lock(mutex_);
      filter_.finish([&out](std::string_view piece) { out.append(piece); });
    }
    return out.take();
  }

  void reset() {
    const std::lock_guard lock(mutex_);
    filter_.reset();
  }

  [[nodiscard]] int whitespace() const { return static_cast<int>(filter_.modes().whitespace); }
  [[nodiscard]] int body() const { return static_cast<int>(filter_.modes().body); }
  [[nodiscard]] bool safe() const { return filter_.profile() == pagefilter::Profile::Safe; }

 private:
  pagefilter::Filter filter_;
  std::mutex mutex_;
};

// ---- files -----------------------------------------------------------------

// The filter of the calling thread, kept between calls so that a run over
// many small files allocates nothing per file; made anew when the modes
// change.
pagefilter::files::FileFilter& threadFileFilter(pagefilter::Modes modes, pagefilter::Profile profile) {
  thread_local std::optional<pagefilter::files::FileFilter> filter;
  if (!filter || filter->modes() != modes || filter->profile() != profile) filter.emplace(modes, profile);
  return *filter;
}

std::string fsPath(const py::handle path, py::object& shown, const char* argument) {
  shown = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!shown) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    wrongType(argument, "a path (str, bytes or os.PathLike)", path);
  }
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(shown.ptr(), &encoded) == 0) throw py::error_already_set();
  const auto owned = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(owned);
}

py::tuple filterFile(py::handle source, py::handle destination, py::handle whitespace, py::handle body, bool sync,
                     bool safe) {
  const pagefilter::Modes modes = modesFrom(whitespace, body, "filter_file");
  py::object sourceShown;
  py::object destinationShown;
  const std::string sourcePath = fsPath(source, sourceShown, "filter_file() argument 'src'");
  const std::string destinationPath = fsPath(destination, destinationShown, "filter_file() argument 'dst'");
  pagefilter::files::Outcome outcome;
  {
    const py::gil_scoped_release release;
    pagefilter::files::FileOptions options;
    options.sync = sync;
    outcome = threadFileFilter(modes, profileOf(safe)).filterFile(sourcePath, destinationPath, options);
  }
  if (const auto& failure = outcome.failure) {
    // OSError(errno, strerror, filename, winerror, filename2), as os.rename
    // raises it, picks the subclass for the errno (FileNotFoundError,
    // PermissionError, ...); strerror says what went wrong, in our words
    // where they are our own ("not a regular file").
    const py::object error =
        py::handle(PyExc_OSError)(failure->error, failure->reason, sourceShown, py::none(), destinationShown);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }
  return py::make_tuple(outcome.counts.in, outcome.counts.out);
}

// The files under a directory as pagefilter.dask lists them: ([(relative,
// size)], [(relative, reason)]), leaving out the directory `skip` (given as
// its device and inode, or None).
py::tuple listTree(py::handle root, const std::optional<std::pair<std::uint64_t, std::uint64_t>>& skip,
                   const std::vector<std::pair<bool, std::string>>& rules, bool hidden) {
  py::object shown;
  const std::string rootPath = fsPath(root, shown, "root");
  pagefilter::files::WalkOptions options;
  if (skip) options.skip = pagefilter::files::FileId{static_cast<dev_t>(skip->first), static_cast<ino_t>(skip->second)};
  for (const auto& [include, pattern] : rules) {
    if (include) {
      options.selection.include(pattern);
    } else {
      options.selection.exclude(pattern);
    }
  }
  options.hidden = hidden;
  pagefilter::files::Tree tree;
  {
    const py::gil_scoped_release release;
    tree = pagefilter::files::walkTree(rootPath, options);
  }
  py::list files;
  for (const auto& file : tree.files) {
    files.append(py::make_tuple(py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                                    file.relative.data(), static_cast<Py_ssize_t>(file.relative.size()))),
                                file.size));
  }
  py::list problems;
  for (const auto& problem : tree.problems) {
    problems.append(py::make_tuple(py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                                       problem.relative.data(), static_cast<Py_ssize_t>(problem.relative.size()))),
                                   problem.reason));
  }
  return py::make_tuple(files, problems);
}

// Removes the temporary files that interrupted runs left beside these
// destinations (those that no running process holds).
void removeLeftovers(const py::iterable& destinations) {
  std::vector<std::string> paths;
  for (const py::handle destination : destinations) {
    py::object shown;
    paths.push_back(fsPath(destination, shown, "destination"));
  }
  const py::gil_scoped_release release;
  pagefilter::files::removeStaleTemporariesBeside(paths);
}

}  // namespace

PYBIND11_MODULE(_pagefilter, m) {
  // Docstrings carry their own first line "name(args)\n--\n\n", which CPython
  // turns into a signature for help() and inspect. The defaults and the modes
  // in them come from the library (pybind11 keeps a copy of each).
  py::options options;
  options.disable_function_signatures();
  const std::string modes = "whitespace=" + std::to_string(kDefaultWhitespace) +
                            ", body=" + std::to_string(kDefaultBody);
  const std::string modeList = "whitespace: " + listOf(pagefilter::kWhitespaceModeNames) +
                               " (WhitespaceMode).\nbody: " + listOf(pagefilter::kBodyModeNames) +
                               " (BodyMode).\n";

  m.doc() = "The compiled core of pagefilter; use the pagefilter package, which re-exports it.";

  m.def("filter", &filterBytes, py::arg("data"), py::pos_only(), py::arg("whitespace") = kDefaultWhitespace, py::arg("body") = kDefaultBody,
        py::kw_only(), py::arg("safe") = false,
        ("filter($module, data, /, " + modes + ", *, safe=False)\n--\n\n"
        "Filter a whole page held in memory and return the result as bytes.\n\n"
        "data is any bytes-like object (bytes, bytearray, memoryview, a contiguous\n"
        "buffer); it is read in place, not copied. The result is byte for byte what\n"
        "the pagefilter programs give for the same page and modes, and never\n"
        "longer than the page.\n\n" +
         modeList +
         "safe=True applies them only where nothing a reader of the page sees\n"
        "changes: <pre>, <textarea>, <script>, <style>, <xmp>, <listing>,\n"
        "<plaintext>, quoted attribute values, conditional comments and\n"
        "declarations are kept as they are, and a dropped tab or line break\n"
        "between two words becomes one space.\n"
        "Raises ValueError for any other mode, and TypeError naming the argument for\n"
        "data that is not bytes-like (a str, say) or a mode that is not an int.")
            .c_str());

  m.def("filter_file", &filterFile, py::arg("src"), py::arg("dst"), py::arg("whitespace") = kDefaultWhitespace,
        py::arg("body") = kDefaultBody, py::arg("fsync") = false, py::kw_only(), py::arg("safe") = false,
        ("filter_file($module, src, dst, " + modes + ", fsync=False, *, safe=False)\n--\n\n"
        "Filter the file src into dst; return (bytes read, bytes written).\n\n"
        "The file is streamed in blocks, so memory use does not depend on its size.\n"
        "The output is written to a temporary file \".<name>.pagefilter-tmp.XXXXXX\"\n"
        "in dst's directory and renamed to dst only once complete: dst is either\n"
        "left as it was or replaced by the whole result, never partly written. A\n"
        "file replaced keeps its permissions, access control list, extended\n"
        "attributes and group (where this user may give it). On failure the\n"
        "temporary file is removed. fsync=True flushes the file and then its\n"
        "directory to the disk. safe=True as for filter(). src and dst may be\n"
        "the same file (in place), but\n"
        "a file in place that its user may not write is refused (read-only).\n"
        "A dst that is a symbolic link is followed: the file it names is\n"
        "replaced and the link stays (one that leads nowhere is refused). A dst\n"
        "that exists and is not a regular file (a directory, a FIFO, a device)\n"
        "is refused before src is opened, and left as it is.\n\n"
        "Raises ValueError for an unknown mode, TypeError naming the argument for\n"
        "one of the wrong type, and OSError (errno, strerror, and src and dst as\n"
        "filename and filename2) when a file cannot be read or written.")
            .c_str());

  py::class_<StreamFilter>(m, "Filter",
                           ("Filter(" + modes + ", *, safe=False)\n--\n\n"
                           "Streaming filter: feed a page in chunks of any size, then finish().\n\n"
                           "The concatenated results of feed() and finish() are exactly what\n"
                           "pagefilter.filter() gives for the whole page, whatever the chunk\n"
                           "sizes; memory use does not grow with the page. After finish(), call\n"
                           "reset() before feeding the next page.")
                               .c_str())
      .def(py::init<py::handle, py::handle, bool>(), py::arg("whitespace") = kDefaultWhitespace, py::arg("body") = kDefaultBody, py::kw_only(),
           py::arg("safe") = false,
           ("__init__(self, /, " + modes + ", *, safe=False)\n--\n\n"
            "A new filter in these modes (and with safe=True, the rendering-safe\n"
            "profile); ValueError for an unknown mode.")
               .c_str())
      .def("feed", &StreamFilter::feed, py::arg("chunk"), py::pos_only(),
           "feed($self, chunk, /)\n--\n\n"
           "Filter the next chunk (any bytes-like object) and return the output it\n"
           "completes. Some bytes may be held back until later chunks show what\n"
           "they are. Raises RuntimeError after finish() until reset().")
      .def("flush", &StreamFilter::flush,
           "flush($self, /)\n--\n\n"
           "Return the output of the small chunks gathered so far (chunks under\n"
           "16 KiB are gathered before they are filtered). Bytes that only later\n"
           "chunks can settle stay held back; the page goes on with feed().")
      .def("finish", &StreamFilter::finish,
           "finish($self, /)\n--\n\n"
           "End the page and return the output that was held back.")
      .def("reset", &StreamFilter::reset,
           "reset($self, /)\n--\n\n"
           "Forget the page so far: the filter is as new, with the same modes.")
      .def_property_readonly("whitespace", &StreamFilter::whitespace,
                             ("The whitespace mode (" + numbersOf(pagefilter::kWhitespaceModeNames) + ").").c_str())
      .def_property_readonly("body", &StreamFilter::body,
                             ("The body mode (" + numbersOf(pagefilter::kBodyModeNames) + ").").c_str())
      .def_property_readonly("safe", &StreamFilter::safe, "Whether the rendering-safe profile applies.")
      .def(
          "__repr__",
          [](const StreamFilter& self) {
            return "pagefilter.Filter(whitespace=" + std::to_string(self.whitespace()) +
                   ", body=" + std::to_string(self.body()) + (self.safe() ? ", safe=True)" : ")");
          },
          "__repr__($self, /)\n--\n\n");

  m.def("_list_tree", &listTree, py::arg("root"), py::arg("skip"), py::arg("rules"), py::arg("hidden"),
        "_list_tree($module, root, skip, rules, hidden)\n--\n\n"
        "The files under root as pagefilter-cli -r lists them: rules are (include, pattern)\n"
        "pairs after the default ones (HTML names), the last that matches deciding.");
  m.def("_remove_leftovers", &removeLeftovers, py::arg("destinations"),
        "_remove_leftovers($module, destinations)\n--\n\n"
        "Remove what interrupted runs left beside these destinations.");

  // The command line's progress line, for the Dask command's: one drawer.
  using pagefilter::files::ProgressLine;
  py::class_<ProgressLine>(m, "_ProgressLine",
                           "_ProgressLine(files, bytes, style)\n--\n\n"
                           "A run's progress on standard error, drawn by a thread of its own as\n"
                           "pagefilter-cli draws it: style 'redraw' (one line redrawn in place, for a\n"
                           "terminal) or 'lines' (plain lines).")
      .def(py::init([](std::size_t files, std::uint64_t bytes, const std::string& style) {
             if (style != "redraw" && style != "lines") {
               throw py::value_error("style must be 'redraw' or 'lines', not '" + style + "'");
             }
             return std::make_unique<ProgressLine>(
                 2, style == "redraw" ? ProgressLine::Style::Redraw : ProgressLine::Style::Lines, files, bytes);
           }),
           py::arg("files"), py::arg("bytes"), py::arg("style"))
      .def(
          "add",
          [](ProgressLine& line, std::size_t done, std::size_t failed, std::uint64_t bytes) {
            line.addFiles(done, failed);
            line.addBytes(bytes);
          },
          py::arg("done"), py::arg("failed"), py::arg("bytes"),
          "add($self, done, failed, bytes)\n--\n\nFiles done and failed, and bytes read, since the last call.")
      .def("finish", &ProgressLine::finish, py::call_guard<py::gil_scoped_release>(),
           "finish($self, /)\n--\n\nErase the line (or write it a last time); messages may follow.");

  // The mode table, the defaults and the checks, for the pure-Python parts
  // (the IntEnums, pagefilter.dask), so that none of them is written twice.
  py::list whitespaceModes;
  for (const pagefilter::ModeName& mode : pagefilter::kWhitespaceModeNames) {
    whitespaceModes.append(py::make_tuple(mode.number, std::string(mode.name)));
  }
  py::list bodyModes;
  for (const pagefilter::ModeName& mode : pagefilter::kBodyModeNames) {
    bodyModes.append(py::make_tuple(mode.number, std::string(mode.name)));
  }
  m.attr("_WHITESPACE_MODES") = py::tuple(whitespaceModes);
  m.attr("_BODY_MODES") = py::tuple(bodyModes);
  m.attr("_DEFAULT_WHITESPACE") = kDefaultWhitespace;
  m.attr("_DEFAULT_BODY") = kDefaultBody;

  m.def(
      "_check_modes",
      [](py::handle whitespace, py::handle body, const std::string& function) {
        const pagefilter::Modes checked = modesFrom(whitespace, body, function.c_str());
        return py::make_tuple(static_cast<int>(checked.whitespace), static_cast<int>(checked.body));
      },
      py::arg("whitespace"), py::arg("body"), py::arg("function"),
      "_check_modes($module, whitespace, body, function)\n--\n\n"
      "The two modes as plain ints, checked as filter() checks them; the errors\n"
      "name the arguments of `function`.");
  m.def(
      "_mode_number",
      [](const std::string& stage, const std::string& text) {
        const bool whitespace = stage == "whitespace";
        const auto number = whitespace ? pagefilter::modeNumberOf(pagefilter::kWhitespaceModeNames, text)
                                       : pagefilter::modeNumberOf(pagefilter::kBodyModeNames, text);
        if (!number) {
          // As pagefilter-cli says it: "(takes 0-3, collapse-spaces, drop-tabs, both, none)".
          const auto takes = [](const auto& names) {
            std::string allowed = numbersOf(names);
            for (const pagefilter::ModeName& mode : names) allowed += ", " + std::string(mode.name);
            return allowed;
          };
          throw py::value_error("unknown mode '" + text + "' (takes " +
                                (whitespace ? takes(pagefilter::kWhitespaceModeNames)
                                            : takes(pagefilter::kBodyModeNames)) +
                                ")");
        }
        return *number;
      },
      py::arg("stage"), py::arg("text"),
      "_mode_number($module, stage, text)\n--\n\n"
      "The number of a mode of the stage (\"whitespace\" or \"body\") given by its\n"
      "number or its name, as pagefilter-cli -w and -b read it; ValueError otherwise.");
  m.def(
      "_check_output_directory",
      [](py::handle output, py::handle input) {
        py::object outputShown;
        py::object inputShown;
        const std::string outputPath = fsPath(output, outputShown, "output");
        const std::string inputPath = fsPath(input, inputShown, "input");
        if (auto usage = pagefilter::files::outputHoldsInput(outputPath, inputPath)) throw py::value_error(*usage);
      },
      py::arg("output"), py::arg("input"),
      "_check_output_directory($module, output, input)\n--\n\n"
      "ValueError when the output directory is the input directory or holds it:\n"
      "the run would write over pages it has not read (pagefilter-cli's check).");

  m.def("version", &pagefilter::version,
        "version($module, /)\n--\n\n"
        "The version of the pagefilter library this module is built on.");
}
