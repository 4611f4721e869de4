// Opening a stage's two files so that no caller's data is lost: an input
// that is a directory is refused, and an output that is the input itself is
// refused before anything is truncated.
#pragma once

#include <cstdio>
#include <memory>

namespace pagefilter::program {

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

// Makes `name` hold exactly the one byte `byte`: written in place over the
// first byte, created when missing, cut to one byte when longer. In place,
// because a truncating open would make the file system wait until the data
// files just written are committed (some 40 ms after a large page on ext4).
// Allocates nothing, so that it works when memory has run out. False when
// the file cannot be opened, written or closed.
bool overwriteWithByte(const char* name, unsigned char byte);

}  // namespace pagefilter::program
