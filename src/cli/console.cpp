#include "cli/console.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "files/fd.h"

namespace pagefilter::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr double kMegabyte = 1e6;
// Carriage return, then erase to the end of the line.
constexpr const char* kClear = "\r\x1b[K";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Console::Console(bool progress, std::size_t totalFiles, std::uint64_t totalBytes)
    : totalFiles_(totalFiles), totalBytes_(totalBytes) {
  if (!progress) return;
  {
    // The first line at once: a short run shows it too.
    const std::lock_guard lock(mutex_);
    drawLocked();
  }
  drawer_ = std::thread([this] { drawLoop(); });
}

Console::~Console() { finish(); }

void Console::put(const std::string& text) {
  // Errors writing standard error have nowhere to be reported.
  (void)files::writeAll(STDERR_FILENO, text.data(), text.size());
}

std::string shownName(std::string_view path) {
  std::string shown;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': shown += "\\\\"; break;
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

void Console::failure(const std::string& path, const std::string& reason) {
  failures_.fetch_add(1);
  const std::lock_guard lock(mutex_);
  clearLocked();
  put("pagefilter-cli: " + shownName(path) + ": " + reason + "\n");
}

void Console::finish() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  const std::lock_guard lock(mutex_);
  clearLocked();
}

void Console::drawLoop() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) drawLocked();
}

void Console::drawLocked() {
  const double seconds = secondsSince(start_);
  const auto bytes = bytesIn_.load(std::memory_order_relaxed);
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  char line[160];
  int length = std::snprintf(line, sizeof line, "%zu/%zu files, %.1f MB, %.1f MB/s",
                             filesDone_.load() + failures_.load(), totalFiles_,
                             static_cast<double>(bytes) / kMegabyte, rate / kMegabyte);
  if (totalBytes_ > bytes && rate > 0 && length > 0) {
    const auto left = static_cast<std::uint64_t>(static_cast<double>(totalBytes_ - bytes) / rate);
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                            ", %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
  }
  if (length <= 0) return;
  put(std::string("\r") + line + "\x1b[K");
  lineShown_ = true;
}

void Console::clearLocked() {
  if (!lineShown_) return;
  put(kClear);
  lineShown_ = false;
}

void Console::printStats() {
  char line[200];
  std::snprintf(line, sizeof line,
                "pagefilter-cli: %zu files (%zu failed), %" PRIu64 " bytes in, %" PRIu64
                " bytes out, %.3f s\n",
                filesDone_.load() + failures_.load(), failures_.load(), bytesIn_.load(),
                bytesOut_.load(), secondsSince(start_));
  const std::lock_guard lock(mutex_);
  put(line);
}

}  // namespace pagefilter::cli
