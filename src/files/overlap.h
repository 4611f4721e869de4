// Whether a run that writes under one directory would write over what it
// reads from another: the check that the command line and the Dask runs make
// before they touch any file.
#pragma once

#include <optional>
#include <string>

namespace pagefilter::files {

// When the output directory `output` is the input directory `input` or holds
// it (links resolved; either may not exist yet), the usage error that says
// so; nothing otherwise. Such a run would write over inputs it has not read.
[[nodiscard]] std::optional<std::string> outputHoldsInput(const std::string& output, const std::string& input);

}  // namespace pagefilter::files
