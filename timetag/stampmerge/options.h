#pragma once
// The command line of the record and merge tool: "-l" writes a trace log, "-s"
// lets the device search find the simulated device. Either may come anywhere
// and more than once; every other argument is ignored, except the long options:
// "--help" and "--version" print and end the program, any other "--word" is
// refused. A long option is never read as a group of letters.

#include <iosfwd>

struct StampMergeOptions {
    bool log = false;
    bool sim = false;
};

// argv[0] is the program name.
StampMergeOptions stampmergeParseArgs(int argc, const char* const* argv);

// Handles the long options before any window exists: prints the options (to
// out for --help, to err with the refusal for an unknown --word) or the version
// line, and returns the program's exit status; -1 when the program goes on.
int stampmergeLongOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
