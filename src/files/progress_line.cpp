#include "files/progress_line.h"

#include <cinttypes>
#include <cstdio>

#include "files/fd.h"

namespace pagefilter::files {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Often enough to show a log is alive, seldom enough that an hour's run
// writes a few thousand short lines at most.
constexpr auto kLineInterval = std::chrono::seconds(1);
constexpr double kMegabyte = 1e6;
// Carriage return, then erase to the end of the line.
constexpr std::string_view kErase = "\r\x1b[K";

}  // namespace

ProgressLine::ProgressLine(int fd, Style style, std::size_t totalFiles, std::uint64_t totalBytes)
    : fd_(fd), style_(style), totalFiles_(totalFiles), totalBytes_(totalBytes) {
  if (style_ == Style::None) return;
  if (style_ == Style::Redraw) {
    // The first line at once: a short run shows it too.
    const std::lock_guard lock(mutex_);
    drawLocked();
  }
  drawer_ = std::thread([this] { drawLoop(); });
}

ProgressLine::~ProgressLine() { finish(); }

double ProgressLine::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ProgressLine::text() const {
  const double elapsed = seconds();
  const std::uint64_t bytes = bytesRead();
  const std::size_t failed = filesFailed();
  const double rate = elapsed > 0 ? static_cast<double>(bytes) / elapsed : 0;
  char line[200];
  int length = std::snprintf(line, sizeof line, "%zu/%zu files, %.1f MB, %.1f MB/s", filesDone() + failed,
                             totalFiles_, static_cast<double>(bytes) / kMegabyte, rate / kMegabyte);
  const auto room = [&] { return sizeof line - static_cast<std::size_t>(length); };
  if (failed > 0 && length > 0) length += std::snprintf(line + length, room(), ", %zu failed", failed);
  if (totalBytes_ > bytes && rate > 0 && length > 0) {
    const auto left = static_cast<std::uint64_t>(static_cast<double>(totalBytes_ - bytes) / rate);
    length += std::snprintf(line + length, room(), ", %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
  }
  return length > 0 ? std::string(line, static_cast<std::size_t>(length)) : std::string();
}

void ProgressLine::put(std::string_view text) const {
  // Errors writing standard error have nowhere to be reported.
  (void)writeAll(fd_, text.data(), text.size());
}

void ProgressLine::message(std::string_view text) {
  const std::lock_guard lock(mutex_);
  eraseLocked();
  put(text);
}

void ProgressLine::finish() {
  {
    const std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  const std::lock_guard lock(mutex_);
  if (style_ == Style::Redraw) eraseLocked();
  if (style_ == Style::Lines) putLine();
}

void ProgressLine::drawLoop() {
  const auto interval = style_ == Style::Redraw ? kRedrawInterval : std::chrono::milliseconds(kLineInterval);
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) drawLocked();
}

void ProgressLine::drawLocked() {
  if (style_ == Style::Redraw) {
    // Appended in place: g++ 12 at -O3 misreads a chain of + on strings
    // (a false -Wrestrict).
    std::string line = "\r";
    line += text();
    line += "\x1b[K";
    put(line);
    shown_ = true;
    return;
  }
  // A line only when something moved: a stalled run does not fill a log.
  const std::size_t files = filesDone() + filesFailed();
  const std::uint64_t bytes = bytesRead();
  if (files == lastFiles_ && bytes == lastBytes_) return;
  lastFiles_ = files;
  lastBytes_ = bytes;
  putLine();
}

void ProgressLine::putLine() const {
  std::string line = text();
  line += '\n';
  put(line);
}

void ProgressLine::eraseLocked() {
  if (!shown_) return;
  put(kErase);
  shown_ = false;
}

}  // namespace pagefilter::files
