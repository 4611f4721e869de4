// pagefilter._pagefilter: the library bound for Python.
//
// Bytes are filtered with the GIL released, so that Python threads filtering at
// once use every processor. While the GIL is released no Python object is
// touched: the input is a buffer export held for the whole call (a bytearray
// cannot be resized while it is exported), and the output goes into a bytes
// object that no other code can see yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <pagefilter/pagefilter.hpp>
#include "cli/atomic_file.h"
#include "cli/io.h"
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

// Below this size a call keeps the GIL: giving it up and taking it back can
// cost more than filtering a few kilobytes, and a thread that gives it up may
// wait a whole switch interval to get it back.
constexpr std::size_t kReleaseThreshold = 16 * 1024;

// Room for bytes that the filter held back from an earlier chunk and lets out
// with the next one.
constexpr std::size_t kFeedSlack = 64;

// Read size of filter_file, and the size its output is written in.
constexpr std::size_t kFileBlock = 1 << 20;

pagefilter::Modes modesFrom(int whitespace, int body) {
  return pagefilter::Modes::fromNumbers(whitespace, body);  // std::invalid_argument -> ValueError
}

// The memory of a bytes-like object, exported for the length of one call.
class ByteView {
 public:
  explicit ByteView(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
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

py::bytes filterBytes(py::handle data, int whitespace, int body) {
  const pagefilter::Modes modes = modesFrom(whitespace, body);
  const ByteView input(data);
  BytesBuilder out(input.bytes().size());  // the output is never longer than the page
  {
    const MaybeRelease release(input.bytes().size());
    pagefilter::Filter filter(modes);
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
  StreamFilter(int whitespace, int body) : filter_(modesFrom(whitespace, body)) {}

  py::bytes feed(py::handle chunk) {
    const ByteView input(chunk);
    BytesBuilder out(input.bytes().size() + kFeedSlack);
    {
      const MaybeRelease release(input.bytes().size());
      const std::lock_guard lock(mutex_);
      filter_.write(input.bytes(), [&out](std::string_view piece) { out.append(piece); });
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

 private:
  pagefilter::Filter filter_;
  std::mutex mutex_;
};

// ---- filter_file -----------------------------------------------------------

// A failed system call of filter_file: errno and which of the two paths it
// concerns. Raised as OSError once the GIL is back.
struct FileFailure {
  int error = 0;
  bool onDestination = false;
};

// Writes all of `data`, or throws the failure.
void writeAll(int fd, const char* data, std::size_t size) {
  if (const int error = pagefilter::cli::writeAll(fd, data, size)) throw FileFailure{error, true};
}

// Output gathered into blocks, so that many small pieces cost one write.
class BlockWriter {
 public:
  BlockWriter(int fd, std::string& area) : fd_(fd), area_(area) { area_.clear(); }
  void operator()(std::string_view piece) {
    if (area_.size() + piece.size() > kFileBlock) flush();
    if (piece.size() >= kFileBlock) {
      writeAll(fd_, piece.data(), piece.size());
    } else {
      area_.append(piece);
    }
    written_ += piece.size();
  }
  void flush() {
    writeAll(fd_, area_.data(), area_.size());
    area_.clear();
  }
  [[nodiscard]] std::uint64_t written() const { return written_; }

 private:
  int fd_;
  std::string& area_;
  std::uint64_t written_ = 0;
};

std::pair<std::uint64_t, std::uint64_t> filterFileReleased(const std::string& source,
                                                           const std::string& destination,
                                                           pagefilter::Modes modes, bool sync) {
  // One pair of areas per thread, kept between calls: a run over many small
  // files allocates nothing per file.
  thread_local std::string inputArea(kFileBlock, '\0');
  thread_local std::string outputArea;
  outputArea.reserve(kFileBlock);

  const pagefilter::cli::Fd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) throw FileFailure{errno, false};
  // The output is written as the command line writes its own: to a locked
  // temporary file beside it, renamed over it once complete. A file replaced
  // keeps its permissions (and owner, where allowed).
  std::optional<pagefilter::cli::AtomicFile::Replaced> replaced;
  struct stat existing {};
  if (::stat(destination.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw FileFailure{EISDIR, true};
    replaced = pagefilter::cli::AtomicFile::Replaced{existing.st_mode & 07777, existing.st_uid, existing.st_gid};
  }
  pagefilter::cli::AtomicFile temp;
  if (const int error = temp.open(destination)) throw FileFailure{error, true};
  BlockWriter writer(temp.fd(), outputArea);
  pagefilter::Filter filter(modes);
  std::uint64_t read = 0;
  for (;;) {
    const ssize_t got = ::read(input.get(), inputArea.data(), inputArea.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileFailure{errno, false};
    }
    if (got == 0) break;
    read += static_cast<std::uint64_t>(got);
    filter.write(std::string_view(inputArea.data(), static_cast<std::size_t>(got)), writer);
  }
  filter.finish(writer);
  writer.flush();
  if (const int error = temp.commit(replaced, sync)) throw FileFailure{error, true};
  return {read, writer.written()};
}

std::string fsPath(const py::handle path, py::object& shown) {
  shown = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!shown) throw py::error_already_set();
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(shown.ptr(), &encoded) == 0) throw py::error_already_set();
  const auto owned = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(owned);
}

py::tuple filterFile(py::handle source, py::handle destination, int whitespace, int body, bool sync) {
  const pagefilter::Modes modes = modesFrom(whitespace, body);
  py::object sourceShown;
  py::object destinationShown;
  const std::string sourcePath = fsPath(source, sourceShown);
  const std::string destinationPath = fsPath(destination, destinationShown);
  std::pair<std::uint64_t, std::uint64_t> counts;
  std::optional<FileFailure> failure;
  {
    const py::gil_scoped_release release;
    try {
      counts = filterFileReleased(sourcePath, destinationPath, modes, sync);
    } catch (const FileFailure& caught) {
      failure = caught;
    }
  }
  if (failure) {
    // OSError(errno, strerror, filename) picks the subclass for the errno
    // (FileNotFoundError, PermissionError, ...).
    const py::object error = py::handle(PyExc_OSError)(
        failure->error, std::strerror(failure->error),
        failure->onDestination ? destinationShown : sourceShown);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }
  return py::make_tuple(counts.first, counts.second);
}

}  // namespace

PYBIND11_MODULE(_pagefilter, m) {
  // Docstrings carry their own first line "name(args)\n--\n\n", which CPython
  // turns into a signature for help() and inspect.
  py::options options;
  options.disable_function_signatures();

  m.doc() = "The compiled core of pagefilter; use the pagefilter package, which re-exports it.";

  m.def("filter", &filterBytes, py::arg("data"), py::pos_only(), py::arg("whitespace") = 2, py::arg("body") = 6,
        "filter($module, data, /, whitespace=2, body=6)\n--\n\n"
        "Filter a whole page held in memory and return the result as bytes.\n\n"
        "data is any bytes-like object (bytes, bytearray, memoryview, a contiguous\n"
        "buffer); it is read in place, not copied. The result is byte for byte what\n"
        "the pagefilter program writes to \"abcx2_\" (\"abcx1_\" for body mode 7) for\n"
        "the same page and modes, and never longer than the page.\n\n"
        "whitespace: 0 collapse space runs, 1 drop tabs, 2 both, 3 leave as is.\n"
        "body: 4 strip comments, 5 join lines, 6 both, 7 leave as is.\n"
        "Raises ValueError for any other mode, TypeError for a str or other\n"
        "object that is not bytes-like.");

  m.def("filter_file", &filterFile, py::arg("src"), py::arg("dst"), py::arg("whitespace") = 2,
        py::arg("body") = 6, py::arg("fsync") = false,
        "filter_file($module, src, dst, whitespace=2, body=6, fsync=False)\n--\n\n"
        "Filter the file src into dst; return (bytes read, bytes written).\n\n"
        "The file is streamed in blocks, so memory use does not depend on its size.\n"
        "The output is written to a temporary file \".<name>.pagefilter-tmp.XXXXXX\"\n"
        "in dst's directory and renamed to dst only once complete: dst is either\n"
        "left as it was or replaced by the whole result, never partly written. A\n"
        "file replaced keeps its permissions. On failure the temporary file is\n"
        "removed. fsync=True flushes the file and then its directory to the disk.\n"
        "src and dst may be the same file.\n\n"
        "Raises ValueError for an unknown mode and OSError (errno, strerror and the\n"
        "path that failed as filename) when a file cannot be read or written.");

  py::class_<StreamFilter>(m, "Filter",
                           "Filter(whitespace=2, body=6)\n--\n\n"
                           "Streaming filter: feed a page in chunks of any size, then finish().\n\n"
                           "The concatenated results of feed() and finish() are exactly what\n"
                           "pagefilter.filter() gives for the whole page, whatever the chunk\n"
                           "sizes; memory use does not grow with the page. After finish(), call\n"
                           "reset() before feeding the next page.")
      .def(py::init<int, int>(), py::arg("whitespace") = 2, py::arg("body") = 6,
           "__init__(self, /, whitespace=2, body=6)\n--\n\n"
           "A new filter in these modes; ValueError for an unknown one.")
      .def("feed", &StreamFilter::feed, py::arg("chunk"), py::pos_only(),
           "feed($self, chunk, /)\n--\n\n"
           "Filter the next chunk (any bytes-like object) and return the output it\n"
           "completes. Some bytes may be held back until later chunks show what\n"
           "they are. Raises RuntimeError after finish() until reset().")
      .def("finish", &StreamFilter::finish,
           "finish($self, /)\n--\n\n"
           "End the page and return the output that was held back.")
      .def("reset", &StreamFilter::reset,
           "reset($self, /)\n--\n\n"
           "Forget the page so far: the filter is as new, with the same modes.")
      .def_property_readonly("whitespace", &StreamFilter::whitespace, "The whitespace mode (0-3).")
      .def_property_readonly("body", &StreamFilter::body, "The body mode (4-7).")
      .def(
          "__repr__",
          [](const StreamFilter& self) {
            return "pagefilter.Filter(whitespace=" + std::to_string(self.whitespace()) +
                   ", body=" + std::to_string(self.body()) + ")";
          },
          "__repr__($self, /)\n--\n\n");

  m.def("version", &pagefilter::version,
        "version($module, /)\n--\n\n"
        "The version of the pagefilter library this module is built on.");
}
