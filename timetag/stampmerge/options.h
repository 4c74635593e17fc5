#pragma once
// The command line of the record and merge tool: "-l" writes a trace log, "-s"
// lets the device search find the simulated device. Either may come anywhere
// and more than once; every other argument is ignored.

struct StampMergeOptions {
    bool log = false;
    bool sim = false;
};

// argv[0] is the program name.
StampMergeOptions stampmergeParseArgs(int argc, const char* const* argv);
