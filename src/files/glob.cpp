/*
 * Matches paths against rsync-style globs and turns an ordered list of include and exclude rules
 * into a yes or no for each entry of a walk. globMatch consumes the pattern from the front and
 * recurses at each star to try every split of the text. It hands bracket classes to classMatches,
 * which also reports how many pattern bytes the class spans. Selection::add normalizes each rule
 * once, so takes() only chooses the whole path or the last name.
 */
#include "files/glob.h"

namespace pagefilter::files {
namespace {

// Matches one byte against the class that starts after the '[' at
// pattern[0]; sets `length` to the pattern bytes of the class, or 0 when
// there is no closing ']' (the '[' is then an ordinary byte).
bool classMatches(std::string_view pattern, unsigned char byte, std::size_t& length) {
  std::size_t at = 1;
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  bool found = false;
  // The first member is taken even when it is ']', so "[]a]" holds ']' and 'a'; only a later ']'
  // closes the class.
  for (bool first = true; at < pattern.size() && (first || pattern[at] != ']'); first = false) {
    const auto low = static_cast<unsigned char>(pattern[at]);
    // A range needs a high end that is not ']': "[a-c]" against 'b' gives low 'a' and high 'c', so
    // it matches, while "[a-]" holds 'a' and '-'.
    if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
      const auto high = static_cast<unsigned char>(pattern[at + 2]);
      found = found || (byte >= low && byte <= high);
      at += 3;
    } else {
      found = found || byte == low;
      ++at;
    }
  }
  if (at >= pattern.size()) {
    length = 0;
    return false;
  }
  // The length runs through the closing ']': "[a-c]" gives 5.
  length = at + 1;
  return found != negated;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) {
  while (!pattern.empty()) {
    if (pattern.starts_with("**")) {
      pattern.remove_prefix(2);
      // The empty split and the whole remainder are both tried, so "**" may cross any number of
      // '/'.
      for (std::size_t skip = 0; skip <= text.size(); ++skip) {
        if (globMatch(pattern, text.substr(skip))) return true;
      }
      return false;
    }
    const char next = pattern[0];
    if (next == '*') {
      pattern.remove_prefix(1);
      for (std::size_t skip = 0;; ++skip) {
        if (globMatch(pattern, text.substr(skip))) return true;
        // A single star may grow only up to the next '/' of the text.
        if (skip == text.size() || text[skip] == '/') return false;
      }
    }
    if (text.empty()) return false;
    std::size_t length = 1;
    if (next == '?') {
      if (text[0] == '/') return false;
    } else if (next == '[') {
      std::size_t classLength = 0;
      const bool inClass = classMatches(pattern, static_cast<unsigned char>(text[0]), classLength);
      if (classLength > 0) {
        // A class never matches '/', even a negated one.
        if (text[0] == '/' || !inClass) return false;
        length = classLength;
      } else if (text[0] != '[') {
        return false;  // no closing ']': an ordinary '['
      }
    } else if (next == '\\' && pattern.size() > 1) {
      if (text[0] != pattern[1]) return false;
      length = 2;
    } else if (text[0] != next) {
      return false;
    }
    pattern.remove_prefix(length);
    // The text advances one byte whatever number of pattern bytes a class or escape took.
    text.remove_prefix(1);
  }
  return text.empty();
}

void Selection::add(bool include, std::string_view pattern) {
  Rule rule{include, std::string(pattern), false, false};
  // A lone "/" is not a directory marker, because the size must exceed 1.
  if (rule.pattern.size() > 1 && rule.pattern.back() == '/') {
    rule.directoriesOnly = true;
    rule.pattern.pop_back();
  }
  if (rule.pattern.starts_with('/')) {
    rule.pattern.erase(0, 1);
    rule.wholePath = true;
  }
  rule.wholePath = rule.wholePath || rule.pattern.find('/') != std::string::npos ||
                   rule.pattern.find("**") != std::string::npos;
  rules_.push_back(std::move(rule));
}

bool Selection::takes(std::string_view relative, bool directory) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  bool taken = true;
  for (const Rule& rule : rules_) {
    if (rule.directoriesOnly && !directory) continue;
    // There is no break, so a later matching rule overrides an earlier one.
    if (globMatch(rule.pattern, rule.wholePath ? relative : name)) taken = rule.include;
  }
  return taken;
}

Selection pageFiles() {
  Selection selection;
  selection.exclude("*");
  selection.include("*/");
  for (const char* pattern : {"*.[hH][tT][mM]", "*.[hH][tT][mM][lL]", "*.[xX][hH][tT][mM][lL]", "*.[sS][hH][tT][mM][lL]"}) {
    selection.include(pattern);
  }
  // A repository's own store is no page, --hidden or not.
  for (const char* store : {".git/", ".hg/", ".svn/"}) selection.exclude(store);
  return selection;
}

}  // namespace pagefilter::files
