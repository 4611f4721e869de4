// The command line read into Options: every option takes what it says and
// no more, so that the names after it stay operands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace pagefilter::cli {
namespace {

ParsedCommandLine parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "pagefilter-cli");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(Options, AGlobIsOneArgumentAndTheNamesAfterItAreOperands) {
  struct Case {
    std::vector<const char*> arguments;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"-r", "-i", "--exclude", "vendor/", "site/"}, {"site/"}},
      {{"--include=a.html", "site"}, {"site"}},
      {{"--exclude", "vendor/", "site/a.html"}, {"site/a.html"}},
      {{"-r", "--include", "*", "--exclude", "*.txt", "-o", "out", "a", "b"}, {"a", "b"}},
      {{"--exclude", "x", "--", "--include"}, {"--include"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->operands, c.operands);
  }
}

TEST(Options, IncludesAndExcludesApplyInTheOrderGivenAfterTheDefaults) {
  const ParsedCommandLine parsed =
      parse({"-r", "-o", "out", "--exclude", "*.html", "--include", "keep.html", "--exclude", "d/", "in"});
  ASSERT_TRUE(parsed.options.has_value());
  const files::Selection& selection = parsed.options->selection;
  EXPECT_TRUE(selection.takes("keep.html", false));
  EXPECT_FALSE(selection.takes("other.html", false));
  EXPECT_TRUE(selection.takes("page.htm", false));  // the default rules take it; no rule given leaves it out
  EXPECT_FALSE(selection.takes("d", true));
  EXPECT_FALSE(selection.takes("notes.txt", false));
}

TEST(Options, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<const char*>> cases = {
      {"-i"},                       // no files to filter in place
      {"--include"},                // a glob missing
      {"-w", "9"},                  // no such mode
      {"-j", "x"},                  // no number
      {"-i", "-o", "out", "a.html"},  // two destinations
      {"--progress", "-q"},         // both at once
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ParsedCommandLine parsed = parse(arguments);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitUsage);
  }
}

TEST(Options, ModesTakeNumbersOrNamesAndARepeatedOptionItsLastValue) {
  const ParsedCommandLine parsed = parse({"-w", "drop-tabs", "-b", "4", "-b", "join-lines", "-j", "3"});
  ASSERT_TRUE(parsed.options.has_value());
  EXPECT_EQ(parsed.options->modes, Modes::fromNumbers(1, 5));
  EXPECT_EQ(parsed.options->jobs, 3u);
  EXPECT_TRUE(parsed.options->operands.empty());
}

}  // namespace
}  // namespace pagefilter::cli
