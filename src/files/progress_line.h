// A run's progress, told on a descriptor (standard error) by a thread of its
// own, for the command line and the Dask runs alike.
//
// Redraw: one line redrawn in place four times a second ("\r" and an erase
// to the end of the line) and erased at the end, for a terminal that nothing
// else of the run writes to or reads from. Lines: a plain line when the
// counts moved in the last second, and one at the end, with no control
// codes, for a file, a pipe, or a terminal that the output shares. Messages
// go through the same lock, so that none lands inside a progress line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pagefilter::files {

class ProgressLine {
 public:
  enum class Style { None, Redraw, Lines };

  // Starts drawing (nothing for Style::None). The totals are the run's: the
  // line shows the files done of `totalFiles` and, while the bytes are known,
  // the time left.
  ProgressLine(int fd, Style style, std::size_t totalFiles, std::uint64_t totalBytes);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  void addFiles(std::size_t done, std::size_t failed) {
    done_.fetch_add(done, std::memory_order_relaxed);
    failed_.fetch_add(failed, std::memory_order_relaxed);
  }
  void addBytes(std::uint64_t read) { bytes_.fetch_add(read, std::memory_order_relaxed); }

  // Writes `text` (whole lines) to the descriptor, the progress line erased
  // first where it stands.
  void message(std::string_view text);

  // Stops the drawing: the line is erased (Redraw) or written a last time
  // (Lines). Idempotent; messages may follow.
  void finish();

  // "3/10 files, 1.2 MB, 5.0 MB/s, 2 failed, 0:02 left": the line as drawn now.
  [[nodiscard]] std::string text() const;

  [[nodiscard]] std::size_t filesDone() const { return done_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::size_t filesFailed() const { return failed_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t bytesRead() const { return bytes_.load(std::memory_order_relaxed); }
  [[nodiscard]] double seconds() const;

 private:
  void drawLoop();
  void drawLocked();
  void eraseLocked();
  void put(std::string_view text) const;
  void putLine() const;  // the line as it stands, and a line break

  const int fd_;
  const Style style_;
  const std::size_t totalFiles_;
  const std::uint64_t totalBytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::uint64_t> bytes_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;       // (guarded)
  bool finished_ = false;       // (guarded)
  bool shown_ = false;          // a redrawn line stands on the terminal (guarded)
  std::size_t lastFiles_ = 0;     // counts at the last plain line (guarded)
  std::uint64_t lastBytes_ = 0;   // (guarded)
  std::thread drawer_;
};

}  // namespace pagefilter::files
