// The plan of a run, made in process from the options and a scratch tree:
// which files become jobs, where their results go, what is refused before
// any file is touched, and which names of a file are linked to its result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/plan.h"
#include "support/files.h"

namespace pagefilter::cli {
namespace {

namespace fs = std::filesystem;
using pagefilter::test::InTempDir;
using pagefilter::test::writeFile;

// Only the operands are set, so every other field keeps its default and each case below sets just
// what it tests.
Options optionsFor(std::vector<std::string> operands) {
  Options options;
  options.operands = std::move(operands);
  return options;
}

// Lists the input paths in job order, so a comparison also checks the order makePlan gives its
// jobs.
std::vector<std::string> inputs(const Plan& plan) {
  std::vector<std::string> names;
  for (const Job& job : plan.jobs) names.push_back(job.input);
  return names;
}

// Each refused file becomes "path: reason", the form the expected lists are written in.
std::vector<std::string> unplanned(const Plan& plan) {
  std::vector<std::string> lines;
  for (const Unplanned& file : plan.unplanned) lines.push_back(file.path + ": " + file.reason);
  return lines;
}

// Every path in these tests is relative; scratch_ is constructed before SetUp runs, so the tree is
// rebuilt for each test.
class PlanTest : public testing::Test {
 protected:
  void SetUp() override {
    // site/x starts empty, site/vendor holds an ordinary page, site/.git is a version-control
    // store and out is an existing output directory.
    for (const char* directory : {"site/x", "site/vendor", "site/.git", "out"}) fs::create_directories(directory);
    // site/.h.html is hidden, site/notes.txt is no page, and other.html lies outside the site
    // tree.
    for (const char* page : {"site/a.html", "site/c.htm", "site/vendor/v.html", "site/.git/g.html",
                             "site/.h.html", "site/notes.txt", "other.html"}) {
      writeFile(page, "<body>\n");
    }
  }

  InTempDir scratch_;
};

TEST_F(PlanTest, TargetsAndDestinations) {
  struct Case {
    const char* name;
    Options options;
    Target target;
    std::vector<std::string> outputs;
  };
  Options toFile = optionsFor({"other.html"});
  toFile.output = "small.html";
  Options toDirectory = optionsFor({"other.html"});
  // Because out already exists as a directory, the target is Directory and the output takes the
  // input's file name, giving out/other.html.
  toDirectory.output = "out";  // a directory already
  Options tree = optionsFor({"site"});
  // The directory new does not exist yet, and with -r each page keeps its path below site, so
  // site/vendor/v.html goes to new/vendor/v.html.
  tree.output = "new";
  tree.recursive = true;
  Options inPlace = optionsFor({"site/a.html", "other.html"});
  inPlace.inPlace = true;
  // Standard output shows up as one job with an empty output path. The tree case leaves out
  // .git/g.html, .h.html and notes.txt.
  const Case cases[] = {
      {"standard streams", optionsFor({}), Target::StandardOutput, {""}},
      {"a file to standard output", optionsFor({"other.html"}), Target::StandardOutput, {""}},
      {"-o FILE", toFile, Target::File, {"small.html"}},
      {"-o DIR that exists", toDirectory, Target::Directory, {"out/other.html"}},
      {"-r -o DIR", tree, Target::Directory, {"new/a.html", "new/c.htm", "new/vendor/v.html"}},
      {"-i", inPlace, Target::InPlace, {"site/a.html", "other.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    ASSERT_EQ(makePlan(c.options, plan), std::nullopt);
    EXPECT_EQ(plan.target, c.target);
    std::vector<std::string> outputs;
    // Both sides are normalised lexically, so a joined path such as new/./a.html still equals
    // new/a.html.
    for (const Job& job : plan.jobs) outputs.push_back(fs::path(job.output).lexically_normal().string());
    std::vector<std::string> expected;
    for (const std::string& output : c.outputs) expected.push_back(fs::path(output).lexically_normal().string());
    EXPECT_EQ(outputs, expected);
    EXPECT_TRUE(plan.unplanned.empty());
  }
}

TEST_F(PlanTest, UsageErrorsComeBeforeAnyFileIsTouched) {
  struct Case {
    const char* name;
    Options options;
    const char* error;
  };
  Options twoToStandardOutput = optionsFor({"site/a.html", "other.html"});
  Options standardInputAndMore = optionsFor({"-", "other.html"});
  standardInputAndMore.inPlace = true;
  Options directoryToStandardOutput = optionsFor({"site"});
  Options outputOverInput = optionsFor({"site"});
  outputOverInput.recursive = true;
  // Here "." is the scratch directory itself, which contains site, so the output would hold its
  // own input.
  outputOverInput.output = ".";
  const Case cases[] = {
      {"two inputs, one standard output", twoToStandardOutput, "several inputs need -o DIR or -i"},
      {"standard input beside a file", standardInputAndMore, "standard input (-) is the sole input"},
      {"a directory to standard output", directoryToStandardOutput, "a directory needs -r"},
      {"an output directory that holds the input", outputOverInput, "holds the input site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    const std::optional<std::string> error = makePlan(c.options, plan);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    // Planning alone must write nothing, so the existing out directory stays empty.
    EXPECT_FALSE(fs::exists("out/other.html"));
  }
}

// Inside a directory the walk lists files before subdirectories, each group in byte order. Since
// '.' sorts before 'a', site/.h.html leads, and site/.git/g.html comes before site/vendor/v.html.
TEST_F(PlanTest, AWalkTakesPagesButNoVersionControlStoreEvenWithHidden) {
  Options options = optionsFor({"site"});
  options.recursive = true;
  options.inPlace = true;
  Plan plan;
  ASSERT_EQ(makePlan(options, plan), std::nullopt);
  EXPECT_EQ(inputs(plan), (std::vector<std::string>{"site/a.html", "site/c.htm", "site/vendor/v.html"}));

  // Even with hidden files included, .git is still passed over, because a default rule excludes
  // it, not the hidden check.
  options.hidden = true;
  ASSERT_EQ(makePlan(options, plan), std::nullopt);
  EXPECT_EQ(inputs(plan),
            (std::vector<std::string>{"site/.h.html", "site/a.html", "site/c.htm", "site/vendor/v.html"}));

  // A rule added after the defaults wins, since the last matching rule decides. The same plan is
  // reused, and the expected list has no repeats, so makePlan must replace the jobs it made
  // before.
  options.selection.include(".git/");  // named, it is walked
  ASSERT_EQ(makePlan(options, plan), std::nullopt);
  EXPECT_EQ(inputs(plan), (std::vector<std::string>{"site/.h.html", "site/a.html", "site/c.htm",
                                                    "site/.git/g.html", "site/vendor/v.html"}));
}

TEST_F(PlanTest, InPlaceAFileIsOneJobAndItsHardLinksAreLinkedNames) {
  // Hard links share a.html's inode, so in place all three names are one file.
  ASSERT_EQ(::link("site/a.html", "site/x/b.html"), 0);
  ASSERT_EQ(::link("site/a.html", "site/x/c.html"), 0);
  // The symlink resolves to b.html, so it adds no name of its own to the linked names.
  fs::create_symlink("b.html", "site/x/to-b.html");  // the same name as b.html, links resolved
  // This link points outside site, to other.html, so it is refused rather than written through.
  fs::create_symlink("../../other.html", "site/x/leaves.html");
  // a.html is reached three ways: by the walk, through ./site/a.html and, as its hard link,
  // through an absolute path. All three must collapse into one job.
  Options options = optionsFor({"site", "./site/a.html", fs::absolute("site/x/b.html").string()});
  options.recursive = true;
  options.inPlace = true;
  Plan plan;
  ASSERT_EQ(makePlan(options, plan), std::nullopt);
  EXPECT_EQ(inputs(plan), (std::vector<std::string>{"site/a.html", "site/c.htm", "site/vendor/v.html"}));
  std::vector<std::string> linked;
  for (const LinkedName& name : plan.linkedNames) {
    // Index 0 is the job of site/a.html, the first input walked.
    EXPECT_EQ(name.job, 0u) << name.path;
    linked.push_back(name.path);
  }
  EXPECT_EQ(linked, (std::vector<std::string>{"site/x/b.html", "site/x/c.html"}));
  EXPECT_EQ(unplanned(plan),
            (std::vector<std::string>{"site/x/leaves.html: a link out of the tree: not written through"}));
}

TEST_F(PlanTest, IntoADirectoryTwoInputsWithOneDestinationAreRefused) {
  // Lexically this names site/a.html again. Into a directory, unlike in place, the repeat is not
  // merged; it is refused because it has the same destination.
  Options options = optionsFor({"site/a.html", "site/x/../a.html", "other.html"});
  options.output = "out";
  Plan plan;
  ASSERT_EQ(makePlan(options, plan), std::nullopt);
  EXPECT_EQ(inputs(plan), (std::vector<std::string>{"site/a.html", "other.html"}));
  EXPECT_EQ(unplanned(plan),
            (std::vector<std::string>{"site/x/../a.html: same output out/a.html as site/a.html"}));
  EXPECT_TRUE(plan.linkedNames.empty());
}

}  // namespace
}  // namespace pagefilter::cli
