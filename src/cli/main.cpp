// pagefilter-cli: the filter of the pagefilter program as a command line
// for pipes, single pages, whole trees and in-place batches.
#include "cli/command.h"

int main(int argc, char** argv) { return pagefilter::cli::runCommand(argc, argv); }
