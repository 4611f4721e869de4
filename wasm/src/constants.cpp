// Writes the npm package's lib/constants.js (with "js") or its declarations,
// lib/constants.d.ts (with "d.ts"), to standard output: the mode table, the
// defaults, the profiles and the statuses, read from the library's headers,
// so that the JavaScript restates none of them. The build runs it under
// Node.js, as it runs every program built for WebAssembly.
#include <cstdio>
#include <cstring>
#include <string>

#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"

namespace {

// { "collapse-spaces": 0, ... }: an object in JavaScript, and its type in
// TypeScript, where the numbers are literal types.
template <class Names>
std::string table(const Names& names) {
  std::string text = "{";
  for (const pagefilter::ModeName& mode : names) {
    text += (text.size() > 1 ? ", \"" : " \"") + std::string(mode.name) + "\": " + std::to_string(mode.number);
  }
  return text + " }";
}

struct Status {
  const char* constant;
  int number;
};

#define PAGEFILTER_STATUS_ROW_(constant, number) Status{#constant, number},
constexpr Status kStatuses[] = {PAGEFILTER_STATUSES(PAGEFILTER_STATUS_ROW_)};
#undef PAGEFILTER_STATUS_ROW_

}  // namespace

int main(int argc, char** argv) {
  const bool declaration = argc == 2 && std::strcmp(argv[1], "d.ts") == 0;
  if (argc != 2 || (!declaration && std::strcmp(argv[1], "js") != 0)) {
    std::fputs("usage: constants js|d.ts\n", stderr);
    return 2;
  }
  const pagefilter::Modes defaults;
  const std::string whitespace = table(pagefilter::kWhitespaceModeNames);
  const std::string body = table(pagefilter::kBodyModeNames);
  std::string statuses;
  std::string codes;
  for (const Status& status : kStatuses) {
    // "PAGEFILTER_ERROR_MEMORY" is STATUS.MEMORY, "PAGEFILTER_OK" STATUS.OK.
    std::string name = status.constant + std::strlen("PAGEFILTER_");
    if (name.rfind("ERROR_", 0) == 0) name.erase(0, std::strlen("ERROR_"));
    statuses += (statuses.empty() ? " " : ", ") + name + ": " + std::to_string(status.number);
    codes += (codes.empty() ? " " : ", ") + std::to_string(status.number) + ": '" + status.constant + "'";
  }

  std::puts("// Made by the build from the library's headers (wasm/src/constants.cpp): not to be edited.");
  if (declaration) {
    std::printf("export declare const WHITESPACE_MODES: Readonly<%s>;\n", whitespace.c_str());
    std::printf("export declare const BODY_MODES: Readonly<%s>;\n", body.c_str());
    std::printf("export declare const DEFAULT_WHITESPACE: %d;\n", static_cast<int>(defaults.whitespace));
    std::printf("export declare const DEFAULT_BODY: %d;\n", static_cast<int>(defaults.body));
    return 0;
  }
  std::puts("// The modes by name, as in <pagefilter/modes.h>.");
  std::printf("export const WHITESPACE_MODES = Object.freeze(%s);\n", whitespace.c_str());
  std::printf("export const BODY_MODES = Object.freeze(%s);\n", body.c_str());
  std::puts("// The modes of a filter made without options: pagefilter::Modes{}.");
  std::printf("export const DEFAULT_WHITESPACE = %d;\n", static_cast<int>(defaults.whitespace));
  std::printf("export const DEFAULT_BODY = %d;\n", static_cast<int>(defaults.body));
  std::puts("// The profiles and the statuses of <pagefilter/pagefilter.h>, and each status's name there.");
  std::printf("export const PROFILE_EXACT = %d;\n", PAGEFILTER_PROFILE_EXACT);
  std::printf("export const PROFILE_SAFE = %d;\n", PAGEFILTER_PROFILE_SAFE);
  std::printf("export const STATUS = Object.freeze({%s });\n", statuses.c_str());
  std::printf("export const STATUS_CODES = Object.freeze({%s });\n", codes.c_str());
  return 0;
}
