// Everything the program writes to standard error: one line per failing
// file, and on request a progress line redrawn a few times a second by a
// thread of its own. Both go through one lock, so that a failure never lands
// in the middle of a progress line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pagefilter::cli {

// A file name as messages show it: one line, control bytes and backslashes
// written as C escapes (\n, \t, \x1b, \\), everything else as it is.
std::string shownName(std::string_view path);

class Console {
 public:
  Console(bool progress, std::size_t totalFiles, std::uint64_t totalBytes);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // "pagefilter-cli: PATH: REASON", the path shown escaped; counts the file
  // as failed.
  void failure(const std::string& path, const std::string& reason);
  void bytesRead(std::uint64_t count) { bytesIn_.fetch_add(count, std::memory_order_relaxed); }
  void bytesWritten(std::uint64_t count) { bytesOut_.fetch_add(count, std::memory_order_relaxed); }
  void fileDone() { filesDone_.fetch_add(1, std::memory_order_relaxed); }

  // Stops the progress line and clears it. Idempotent.
  void finish();
  // "pagefilter-cli: N files, ... bytes in, ... bytes out, S s".
  void printStats();

  [[nodiscard]] std::size_t failures() const { return failures_.load(); }

 private:
  void drawLoop();
  void drawLocked();
  void clearLocked();
  static void put(const std::string& text);

  const std::size_t totalFiles_;
  const std::uint64_t totalBytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> filesDone_{0};
  std::atomic<std::size_t> failures_{0};
  std::atomic<std::uint64_t> bytesIn_{0};
  std::atomic<std::uint64_t> bytesOut_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool lineShown_ = false;
  std::thread drawer_;
};

}  // namespace pagefilter::cli
