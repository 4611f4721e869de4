/*
 * Decides which standard streams are terminals and, from that, how progress is drawn; escapes file
 * names for messages; and implements Console, whose messages and counters all pass through one
 * ProgressLine on standard error. Failures count into the progress line's failed total, which
 * failures() and the --stats summary read back. Written bytes and kept hard links are counted in
 * separate atomics, since the progress line counts only bytes read. The summary is meant to follow
 * finish(), as runCommand does, so that it lands after the last progress line.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace pagefilter::cli {

Terminals Terminals::ofThisProcess() {
  return {::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1};
}

files::ProgressLine::Style progressStyle(ProgressChoice choice, const Terminals& terminals, bool readsStandardInput,
                                         bool writesStandardOutput) {
  using Style = files::ProgressLine::Style;
  // Off wins over everything, even a standard error that is a terminal.
  if (choice == ProgressChoice::Off) return Style::None;
  // Any terminal counts as the one standard error shows: /dev/tty and the
  // terminal's own name are one device under two numbers.
  const bool meets = (readsStandardInput && terminals.input) || (writesStandardOutput && terminals.output);
  // With standard error a terminal that no input or output of the run shares, Auto and On both
  // redraw. Otherwise On gives plain lines and Auto gives nothing: Auto with standard output a
  // terminal and the result written there makes meets true, so it returns None.
  if (terminals.error && !meets) return Style::Redraw;
  return choice == ProgressChoice::On ? Style::Lines : Style::None;
}

Console::Console(files::ProgressLine::Style progress, std::size_t totalFiles, std::uint64_t totalBytes)
    : progress_(STDERR_FILENO, progress, totalFiles, totalBytes) {}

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
          // For byte 0x1b this appends kHex[1] and kHex[11], giving "\x1b"; DEL (0x7F) gives
          // "\x7f".
          shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

void Console::failure(const std::string& path, const std::string& reason) {
  // Zero done and one failed: a failing file still advances the progress total, and failures()
  // reads it back.
  progress_.addFiles(0, 1);
  progress_.message("pagefilter-cli: " + shownName(path) + ": " + reason + "\n");
}

void Console::linkedName(const std::string& path, const std::string& text) {
  linkedNames_.fetch_add(1, std::memory_order_relaxed);
  progress_.message("pagefilter-cli: " + shownName(path) + ": " + text + "\n");
}

void Console::printStats() {
  // Stays empty when no hard link was kept, so the summary drops that part entirely.
  char links[64] = "";
  if (const std::size_t linked = linkedNames_.load(); linked > 0) {
    std::snprintf(links, sizeof links, "%zu hard links kept, ", linked);
  }
  char line[256];
  // The file count is done plus failed, so files reported through failure() or failureTold() are
  // included.
  std::snprintf(line, sizeof line,
                "pagefilter-cli: %zu files (%zu failed), %s%" PRIu64 " bytes in, %" PRIu64 " bytes out, %.3f s\n",
                progress_.filesDone() + progress_.filesFailed(), progress_.filesFailed(), links,
                progress_.bytesRead(), bytesOut_.load(), progress_.seconds());
  progress_.message(line);
}

}  // namespace pagefilter::cli
