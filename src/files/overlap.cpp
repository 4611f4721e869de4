/*
 * Tells, as a message for the user, when the output directory is the input or one of its
 * ancestors.
 */
#include "files/overlap.h"

#include <filesystem>
#include <system_error>

namespace pagefilter::files {

std::optional<std::string> outputHoldsInput(const std::string& output, const std::string& input) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path outer = fs::weakly_canonical(output, error);
  // A path that cannot be resolved yields no message.
  if (error) return std::nullopt;
  const fs::path inner = fs::weakly_canonical(input, error);
  if (error) return std::nullopt;
  auto i = inner.begin();
  // Each output component must equal the input's next one; an empty component, as a trailing slash
  // gives, ends the check, so "/a/b/" holds "/a/b/c".
  for (auto o = outer.begin(); o != outer.end() && !o->empty(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return std::nullopt;
  }
  return "the output directory " + output + " holds the input " + input + ": outputs would be written over inputs";
}

}  // namespace pagefilter::files
