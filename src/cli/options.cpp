#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <iterator>
#include <string>
#include <thread>

namespace pagefilter::cli {
namespace {

// "0-3, collapse-spaces, drop-tabs, both, none": what a mode option takes.
template <class Names>
std::string allowedValues(const Names& names) {
  std::string text = std::to_string(std::begin(names)->number) + "-" + std::to_string(std::rbegin(names)->number);
  for (const ModeName& mode : names) text += ", " + std::string(mode.name);
  return text;
}

// Accepts a number or a name of the mode table and leaves the number in
// `value`; the error lists every value the option takes.
template <class Names>
CLI::Validator modeValidator(const Names& names) {
  return CLI::Validator(
      [&names](std::string& value) -> std::string {
        if (const auto number = modeNumberOf(names, value)) {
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
  pagefilter-cli -r -o dist/ pages/
  pagefilter-cli -i -w drop-tabs -b strip-comments *.html

Every output file is written beside its destination under a temporary name
(.NAME.pagefilter-tmp.XXXXXX) and renamed over it only when complete.
Exit status: 0 all files done, 1 some file failed, 2 usage error.)";

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Filters HTML pages: collapses whitespace, strips comments, joins lines.",
               "pagefilter-cli"};
  app.footer("Modes (the numbers of pagefilter's config.ini, or names):\n" +
             modeLine("-w", kWhitespaceModeNames) + modeLine("-b", kBodyModeNames) + kExamples);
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
      ->transform(modeValidator(kWhitespaceModeNames))
      ->option_text("MODE");
  app.add_option("-b,--body", body, "Body stage mode (default 6, both)")
      ->transform(modeValidator(kBodyModeNames))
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
