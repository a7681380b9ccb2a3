// The pre-11.0 repair of history note titles. It uses no arguments: the
// only ones it knows ask for its usage (-h, --help) or version, and anything
// else is refused before the log or the database is touched, so that a
// program that rewrites patient records never does so when asked for
// something else.
#include <cstdio>
#include <cstring>

#include "console/interruption.h"
#include "run_driver.h"

constexpr int kUsageStatus = 2;

static void PrintUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: Quillstone\n"
      "       Quillstone -h | --help | --version\n"
      "\n"
      "Retitles the standard-titled history notes (past medical, social and\n"
      "family history) of patients who also have an untitled note of the\n"
      "same type, so that the conversion to release 11.0 can tell them\n"
      "apart. It changes the database in place.\n"
      "\n"
      "It takes no arguments. It opens the database named by the environment\n"
      "variable HALDEN_DB, or halden.db in the working directory, and appends\n"
      "its account to Quillstone.log in the working directory.\n"
      "\n"
      "To see first what a run would change, without changing the database:\n"
      "    notedb preview DATABASE\n");
}

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 ||
                      std::strcmp(argv[1], "-h") == 0)) {
      PrintUsage(stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("Quillstone %s\n", QUILLSTONE_VERSION);
      return 0;
    }
    std::fprintf(stderr, "Quillstone: unknown argument %s\n\n", argv[1]);
    PrintUsage(stderr);
    return kUsageStatus;
  }
  // Each console line reaches its reader when printed: a run that is killed
  // leaves on a pipe everything it said up to then.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CatchInterruptions();
  return RunQuillstone();
}
