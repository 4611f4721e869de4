// Globs as rsync users write them, and the rules of a walk: the last rule
// that matches decides, letter case counts in every glob.
#include "files/glob.h"

#include <gtest/gtest.h>

namespace pagefilter::files {
namespace {

// The whole text must match. * and ? never cross '/', while ** does. [! and [^ negate, a ] first
// in brackets is literal, an unclosed [ is literal, a backslash escapes, and an empty pattern
// matches only empty text.
TEST(Glob, MatchesTheWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.html", "a.html", true},       {"*.html", "a.HTML", false},   {"*.html", "d/a.html", false},
      {"**.html", "d/a.html", true},    {"**/a.html", "x/y/a.html", true}, {"a?c", "abc", true},
      {"a?c", "a/c", false},            {"[a-c]x", "bx", true},        {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},          {"[]]", "]", true},            {"[ab", "[ab", true},
      {"\\*", "*", true},               {"\\*", "a", false},           {"*", "", true},
      {"", "", true},                   {"", "a", false},              {"*.[hH][tT][mM]", "x.HtM", true},
      {"[a-z]", "/", false},            {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(globMatch(c.pattern, c.text), c.match) << c.pattern << " on " << c.text;
  }
}

TEST(Selection, TheDefaultTakesPagesInAnyCaseAndNoVersionControlStore) {
  const Selection pages = pageFiles();
  // The extensions match in any letter case, and the name must end exactly with the extension.
  for (const char* name : {"a.html", "b.HTM", "d/c.Xhtml", "e.shtml"}) EXPECT_TRUE(pages.takes(name, false)) << name;
  for (const char* name : {"a.txt", "a.html5", "html", "a.htmlx"}) EXPECT_FALSE(pages.takes(name, false)) << name;
  // Directories are walked by default, except version-control stores at any depth.
  EXPECT_TRUE(pages.takes("sub", true));
  for (const char* store : {".git", "d/.git", ".hg", ".svn"}) EXPECT_FALSE(pages.takes(store, true)) << store;
}

TEST(Selection, TheLastRuleThatMatchesDecides) {
  Selection selection = pageFiles();
  // This drops every lower-case .html page at any depth, and index.html is let back in right after
  // it.
  selection.exclude("*.html");
  selection.include("index.html");
  // The leading slash anchors the rule at the walked directory, so drafts is dropped only at the
  // top.
  selection.exclude("/drafts/");
  // Coming after the defaults, this rule lets .git be walked.
  selection.include(".git/");
  EXPECT_TRUE(selection.takes("index.html", false));
  EXPECT_TRUE(selection.takes("d/index.html", false));
  EXPECT_FALSE(selection.takes("other.html", false));
  EXPECT_TRUE(selection.takes("OTHER.HTML", false));  // *.html does not match it: case counts
  EXPECT_FALSE(selection.takes("drafts", true));
  EXPECT_TRUE(selection.takes("d/drafts", true));     // anchored at the walked directory
  EXPECT_TRUE(selection.takes(".git", true));
}

}  // namespace
}  // namespace pagefilter::files
