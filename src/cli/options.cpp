#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <array>
#include <thread>

namespace pagefilter::cli {
namespace {

// A stage's four modes: the numbers of "config.ini" and their names.
struct ModeNames {
  int first;
  std::array<const char*, 4> names;
};

constexpr ModeNames kWhitespaceNames{0, {"collapse-spaces", "drop-tabs", "both", "none"}};
constexpr ModeNames kBodyNames{4, {"strip-comments", "join-lines", "both", "none"}};

std::string allowedValues(const ModeNames& modes) {
  std::string text = std::to_string(modes.first) + "-" + std::to_string(modes.first + 3);
  for (const char* name : modes.names) text += std::string(", ") + name;
  return text;
}

// Accepts a number or a name and leaves the number in `value`; the error
// lists every value the option takes.
CLI::Validator modeValidator(const ModeNames& modes) {
  return CLI::Validator(
      [modes](std::string& value) -> std::string {
        for (int i = 0; i < 4; ++i) {
          const std::string number = std::to_string(modes.first + i);
          if (value == number || value == modes.names[static_cast<std::size_t>(i)]) {
            value = number;
            return {};
          }
        }
        return "unknown mode '" + value + "' (takes " + allowedValues(modes) + ")";
      },
      "MODE");
}

constexpr const char* kFooter = R"(Modes (the numbers of pagefilter's config.ini, or names):
  -w  0 collapse-spaces   1 drop-tabs    2 both   3 none
  -b  4 strip-comments    5 join-lines   6 both   7 none

Examples:
  pagefilter-cli < page.html > small.html
  pagefilter-cli -r -o dist/ pages/
  pagefilter-cli -i -w drop-tabs -b strip-comments *.html

Every output file is written beside its destination under a temporary name
(.NAME.pagefilter-tmp.XXXXXX) and renamed over it only when complete.
Exit status: 0 all files done, 1 some file failed, 2 usage error.)";

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Filters HTML pages: collapses whitespace, strips comments, joins lines.",
               "pagefilter-cli"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string(version()));
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("pagefilter-cli: ") + error.what() + "\n";
  });

  Options options;
  int whitespace = static_cast<int>(options.modes.whitespace);
  int body = static_cast<int>(options.modes.body);
  const unsigned processors = std::thread::hardware_concurrency();
  options.jobs = processors == 0 ? 1 : processors;
  bool quiet = false;
  bool noProgress = false;
  bool forceProgress = false;

  app.add_option("-w,--whitespace", whitespace, "Whitespace stage mode (default 2, both)")
      ->transform(modeValidator(kWhitespaceNames))
      ->option_text("MODE");
  app.add_option("-b,--body", body, "Body stage mode (default 6, both)")
      ->transform(modeValidator(kBodyNames))
      ->option_text("MODE");
  auto* outputDir = app.add_option("-o,--output-dir", options.outputDir,
                                   "Write each result to DIR under the file's name")
                        ->option_text("DIR");
  app.add_flag("-r,--recursive", options.recursive,
               "Walk the directories given, keeping their layout under DIR");
  auto* inPlace = app.add_flag("-i,--in-place", options.inPlace,
                               "Replace each file, keeping its permissions");
  inPlace->excludes(outputDir);
  app.add_option("-j,--jobs", options.jobs, "Files processed at once (default: processors)")
      ->check(CLI::Range(1u, 4096u))
      ->option_text("N");
  app.add_flag("--sync", options.sync, "Flush each output to disk before renaming it");
  auto* quietFlag = app.add_flag("-q,--quiet", quiet, "No progress line");
  auto* noProgressFlag = app.add_flag("--no-progress", noProgress, "No progress line");
  app.add_flag("--progress", forceProgress,
               "Progress line on standard error even when it is not a terminal")
      ->excludes(quietFlag)
      ->excludes(noProgressFlag);
  app.add_flag("--stats", options.stats, "Print files, bytes in and out, and time at the end");
  app.add_option("FILE", options.operands, "Pages or directories; none or - for standard input")
      ->type_name("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return {std::nullopt, code == 0 ? kExitOk : kExitUsage};
  }

  options.modes = Modes::fromNumbers(whitespace, body);  // both already checked
  if (forceProgress) options.progress = ProgressChoice::On;
  if (quiet || noProgress) options.progress = ProgressChoice::Off;
  return {std::move(options), kExitOk};
}

}  // namespace pagefilter::cli
