// Which files of a tree a walk takes: --include and --exclude patterns, as
// rsync users write them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagefilter::files {

// Whether `text` matches the whole of `pattern`: "*" matches any run of bytes
// but '/', "**" any run at all, "?" one byte but '/', "[...]" one byte of a
// class ("[!...]" or "[^...]" one not in it; "a-z" a range), and "\" takes
// the next byte as it is. Bytes match as they are: letter case counts.
[[nodiscard]] bool globMatch(std::string_view pattern, std::string_view text);

// Include and exclude rules, in the order given; the last rule that matches
// an entry decides, and an entry that no rule matches is taken. A pattern
// with a '/' before its end, or with "**", is matched against the path below
// the walked directory (a leading '/' is dropped); one without, against the
// entry's own name, at any depth. A pattern that ends in '/' matches
// directories only. A directory that is not taken is not entered.
class Selection {
 public:
  void include(std::string_view pattern) { add(true, pattern); }
  void exclude(std::string_view pattern) { add(false, pattern); }

  [[nodiscard]] bool takes(std::string_view relative, bool directory) const;

 private:
  struct Rule {
    bool include;
    std::string pattern;
    bool wholePath;
    bool directoriesOnly;
  };
  void add(bool include, std::string_view pattern);

  std::vector<Rule> rules_;
};

// What a walk takes unless told otherwise: every directory but the stores of
// version control (.git, .hg, .svn), and the files whose names end in .html,
// .htm, .xhtml or .shtml, in any letter case. These are globs like any
// other, which match letter case as written (as rsync's and find -name's
// do): the default rules spell out both cases, "*.[hH][tT][mM][lL]".
[[nodiscard]] Selection pageFiles();

}  // namespace pagefilter::files
