// Opening a stage's two files so that no caller's data is lost: an input
// that is a directory is refused, and an output that is the input itself is
// refused before anything is truncated.
#pragma once

#include <cstdio>
#include <memory>

namespace pagefilter {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` for reading in binary mode, unbuffered. Nothing when it cannot
// be opened or is a directory: some systems open a directory for reading and
// fail only at the first read, others do not open it at all; both are an
// input that cannot be opened.
[[nodiscard]] File openStageInput(const char* name);

// Opens `name` for writing in binary mode, unbuffered, created when missing,
// and only then cuts it to length 0. Nothing, with the file as it was, when
// it cannot be opened or is the same file as `input` (a link to it, hard or
// symbolic): truncating it would destroy the input before it was read.
[[nodiscard]] File openStageOutput(const char* name, std::FILE* input);

}  // namespace pagefilter
