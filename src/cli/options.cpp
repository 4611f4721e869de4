/*
 * Builds a CLI11 parser whose options write into local variables and an Options value, and parses
 * argv. After parsing, it turns those raw values into what a run uses: mode numbers become Modes,
 * a job count of 0 becomes the processor count, --include and --exclude rules are replayed in
 * command-line order, and the quiet and progress flags settle the ProgressChoice. Help, version
 * and parse errors end here with an exit code and no Options. The mode validators rewrite names to
 * numbers before the values reach their int variables.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace pagefilter::cli {
namespace {

// "0-3, collapse-spaces, drop-tabs, both, none": what a mode option takes.
template <class Names>
std::string allowedValues(const Names& names) {
  // The range comes from the first and last entries of the table, so the table's order sets it:
  // numbers 0 to 3 give "0-3".
  std::string text = std::to_string(std::begin(names)->number) + "-" + std::to_string(std::rbegin(names)->number);
  for (const ModeName& mode : names) text += ", " + std::string(mode.name);
  return text;
}

// Accepts a number or a name of the mode table and leaves the number in
// `value`; the error lists every value the option takes.
template <class Names>
CLI::Validator modeValidator(const Names& names) {
  // The lambda keeps a reference to the table, so the table passed has to outlive the app that
  // holds the validator.
  return CLI::Validator(
      [&names](std::string& value) -> std::string {
        if (const auto number = modeNumberOf(names, value)) {
          // Rewriting the text to the number lets CLI11 store a name such as "drop-tabs" into the
          // int variable as 1.
          value = std::to_string(*number);
          return {};
        }
        return "unknown mode '" + value + "' (takes " + allowedValues(names) + ")";
      },
      "MODE");
}

// "  -w   0 collapse-spaces   1 drop-tabs ...": one option's modes.
template <class Names>
std::string modeLine(const char* option, const Names& names) {
  std::string line = std::string("  ") + option + " ";
  for (const ModeName& mode : names) line += "  " + std::to_string(mode.number) + " " + std::string(mode.name);
  return line + "\n";
}

constexpr const char* kExamples = R"(
Examples:
  pagefilter-cli < page.html > small.html
  pagefilter-cli page.html -o small.html
  pagefilter-cli -r -o dist/ pages/
  pagefilter-cli -r -i --exclude 'vendor/' site/
  pagefilter-cli -i -w drop-tabs -b strip-comments *.html
  pagefilter-cli --safe page.html -o small.html

Every output file is written beside its destination under a temporary name
(.NAME.pagefilter-tmp.XXXXXX) and renamed over it only when complete; an
output that is a symbolic link is followed, and the link stays. In place, a
file with hard links is filtered once and its other names linked to the
result.
Walks (-r) take files named *.html, *.htm, *.xhtml and *.shtml (the default
globs spell out both letter cases: in every glob, case counts), no name that
begins with a dot, and never .git, .hg or .svn; --include '*' takes every
file.
Exit status: 0 all files done, 1 some file failed, 2 usage error.)";

// "-j": a number of files at once, 0 for one per processor.
CLI::Validator jobsValidator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // At most four digits keeps stoul from throwing or overflowing. "" and "12345" are
        // rejected here, and "4097" by the range check.
        const bool digits = !value.empty() && value.size() <= 4 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(value) <= 4096) return {};
        return "wants a number of files at once, 0 to 4096 (0: one per processor), not '" + value + "'";
      },
      "N");
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Filters HTML pages: collapses whitespace, strips comments, joins lines.",
               "pagefilter-cli"};
  app.footer("Modes (the numbers of pagefilter's config.ini, or names):\n" +
             modeLine("-w", kWhitespaceModeNames) + modeLine("-b", kBodyModeNames) + kExamples);
  app.set_version_flag("--version", std::string("pagefilter-cli ") + PAGEFILTER_CLI_VERSION + " (library " +
                                        version() + ", " + kernels() + ")");
  // Parse errors print as one line with the program's prefix, matching the program's other
  // messages.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("pagefilter-cli: ") + error.what() + "\n";
  });
  // An option given twice takes its last value, as in most tools.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  Options options;
  // The locals start from the Options defaults, so a mode not given keeps its default.
  int whitespace = static_cast<int>(options.modes.whitespace);
  int body = static_cast<int>(options.modes.body);
  bool quiet = false;
  bool noProgress = false;
  bool forceProgress = false;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;

  app.add_option("-w,--whitespace", whitespace, "Whitespace stage mode (default 2, both)")
      ->transform(modeValidator(kWhitespaceModeNames))
      ->option_text("MODE");
  app.add_option("-b,--body", body, "Body stage mode (default 6, both)")
      ->transform(modeValidator(kBodyModeNames))
      ->option_text("MODE");
  bool safe = false;
  app.add_flag("--safe", safe,
               "Apply the modes only where they change nothing a reader of the page sees: keep <pre>, "
               "<textarea>, <script>, <style>, quoted values and conditional comments, and never glue two words");
  auto* output = app.add_option("-o,--output,--output-dir", options.output,
                                "Write the one input's result to FILE; or each result to DIR (a name that "
                                "ends in / or is a directory, and always with several inputs or -r) under "
                                "the file's name")
                     ->option_text("FILE|DIR");
  app.add_flag("-r,--recursive", options.recursive,
               "Walk the directories given, keeping their layout under DIR");
  auto* inPlace = app.add_flag("-i,--in-place", options.inPlace,
                               "Replace each file, keeping its permissions, ACL, attributes and group; each file once, "
                               "its hard links kept");
  // Giving both -i and -o is a parse error, which ends with exit 2.
  inPlace->excludes(output);
  app.add_flag("--hidden", options.hidden,
               "Walks take names that begin with a dot too (but .git, .hg and .svn, unless --include names them)");
  // One GLOB per use, as rsync takes them: the names after it are operands.
  auto* include = app.add_option("--include", includes,
                                 "Walks take what GLOB matches (one per use, repeatable; the last match decides)")
                      ->option_text("GLOB")
                      ->allow_extra_args(false)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // TakeAll overrides the TakeLast default set above, so every use adds a rule instead of
  // replacing the last one.
  auto* exclude = app.add_option("--exclude", excludes,
                                 "Walks leave out what GLOB matches (one per use, repeatable; the last match decides)")
                      ->option_text("GLOB")
                      ->allow_extra_args(false)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Kept as text so the validator sees exactly what was typed; it becomes a number only after
  // parsing.
  std::string jobs = "0";
  app.add_option("-j,--jobs", jobs, "Files processed at once (default and 0: one per processor)")
      ->check(jobsValidator())
      ->option_text("N");
  app.add_flag("--sync", options.sync, "Flush each output to disk before renaming it");
  auto* quietFlag = app.add_flag("-q,--quiet", quiet, "No progress line");
  auto* noProgressFlag = app.add_flag("--no-progress", noProgress, "No progress line");
  // Combining --progress with -q or --no-progress is a usage error, so the two assignments below
  // never conflict.
  app.add_flag("--progress", forceProgress,
               "Progress on standard error where it is not redrawn by default: as plain lines")
      ->excludes(quietFlag)
      ->excludes(noProgressFlag);
  app.add_flag("--stats", options.stats, "Print files, hard links kept, bytes in and out, and time at the end");
  app.add_option("FILE", options.operands, "Pages or directories; none or - for standard input")
      ->type_name("")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints help or version to standard output and returns 0. For an error it prints the
    // failure message and returns nonzero, which is mapped to 2 here.
    const int code = app.exit(error);
    return {std::nullopt, code == 0 ? kExitOk : kExitUsage};
  }
  // Without operands the plan would read standard input, which cannot be replaced in place, so
  // this is refused before planning.
  if (options.inPlace && options.operands.empty()) {
    std::cerr << "pagefilter-cli: -i needs the files (or, with -r, the directories) to filter in place\n";
    return {std::nullopt, kExitUsage};
  }

  options.modes = Modes::fromNumbers(whitespace, body);  // both already checked
  if (safe) options.profile = Profile::Safe;
  // hardware_concurrency may return 0 when it cannot tell, so the count is raised to at least 1.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // stoul cannot throw here: the validator already accepted only 0 to 4096.
  options.jobs = std::stoul(jobs) == 0 ? processors : static_cast<unsigned>(std::stoul(jobs));
  // The walk's rules in the order given on the command line, after the
  // default ones: the last that matches decides.
  std::size_t included = 0;
  std::size_t excluded = 0;
  // parse_order lists each use of an option in turn, so the two indexes advance in step with their
  // vectors. "--include a --exclude b --include c" gives include(a), exclude(b), include(c).
  for (const CLI::Option* option : app.parse_order()) {
    if (option == include) options.selection.include(includes[included++]);
    if (option == exclude) options.selection.exclude(excludes[excluded++]);
  }
  if (forceProgress) options.progress = ProgressChoice::On;
  // Applied after --progress, although --progress excludes both flags, so at most one of these two
  // lines takes effect.
  if (quiet || noProgress) options.progress = ProgressChoice::Off;
  // Options is moved into the optional, and a successful parse always exits 0.
  return {std::move(options), kExitOk};
}

}  // namespace pagefilter::cli
