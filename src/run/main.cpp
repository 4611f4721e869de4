#include "run/run_sequence.h"

// Takes no arguments and prints nothing: "config.ini" in, the three data
// files and "eflag.ini" out, and the status as the exit code.
int main() { return pagefilter::runSequence(); }
