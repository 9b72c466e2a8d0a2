// The benchmarks' one option: -h or --help prints what the program does and
// how it is run, and nothing is measured.
#pragma once

#include <stdio.h>
#include <string.h>

// True when the arguments ask for help; the usage is then printed.
inline bool asked_for_help(int argc, char** argv, const char* usage) {
  if (argc < 2 || (strcmp(argv[1], "-h") != 0 && strcmp(argv[1], "--help") != 0)) return false;
  fputs(usage, stdout);
  return true;
}

// For a benchmark that takes no argument: 0 after the help, 2 (the usage on
// stderr) for any other argument, -1 when the run goes on.
inline int no_arguments(int argc, char** argv, const char* usage) {
  if (asked_for_help(argc, argv, usage)) return 0;
  if (argc < 2) return -1;
  fputs(usage, stderr);
  return 2;
}
