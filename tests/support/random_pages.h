// Random pages for the tests and the fuzz targets, made mostly of the bytes
// that the stages act on. Free of any test framework.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace pagefilter::test {

// A stream of pages from one seed. Every other page is dense markup: pieces
// of the delimiters, line breaks, whitespace and the tag's letters. The
// others are mostly lines of text and plain tags, so that the scanning paths
// run long, with breaks and empty lines close together and the odd comment.
class RandomPages {
 public:
  explicit RandomPages(unsigned seed) : random_(seed) {}

  std::string page();

  // Cut points for a page of `size` bytes: some random, some a chunk's width
  // or so apart, in ascending order.
  std::vector<std::size_t> cuts(std::size_t size);

 private:
  std::size_t pick(std::size_t low, std::size_t high);

  std::mt19937_64 random_;
  std::size_t pages_ = 0;
};

// Text made of the bytes that the stages look at, in the runs that matter:
// space and tab runs, line breaks of every kind, comment openers and closers
// whole and broken, body tags, NUL and high bytes, and plain text long enough
// for lines to be joined. With a head and a body start, or without.
std::string specialPage(std::size_t size, unsigned seed, bool withBody);

// A page for the rendering-safe profile: text with space, tab and line
// break runs, tags with quoted, unquoted and odd attributes, the elements
// whose contents are kept (raw text, pre, SVG and MathML) in any letter case
// with their end tags whole, broken and nested, scripts with "<!--" and
// "<script" inside, ordinary and conditional comments with every way of
// closing and where removing them could make new markup, declarations,
// wide characters and zero-width spaces, rarely an ESC, a body start or
// none. Each piece is short, so that constructs fall across chunk and block
// edges.
std::string markupPage(std::size_t size, unsigned seed);

}  // namespace pagefilter::test
