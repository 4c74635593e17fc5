/*
 * Reads the command line in two independent passes over the same arguments. The long-option pass
 * gives an exit status, or -1 to go on, and has to run first if --help is to work without a
 * window; the short-option pass then fills the settings and ignores what it does not know.
 */
#include "timetag/stampmerge/options.h"

#include <cstring>
#include <ostream>

StampMergeOptions stampmergeParseArgs(int argc, const char* const* argv) {
    StampMergeOptions o;
    for (int i = 1; i < argc; ++i) {
        // The whole argument has to match, so "-ls" sets neither flag.
        if (strcmp(argv[i], "-l") == 0) o.log = true;
        if (strcmp(argv[i], "-s") == 0) o.sim = true;
    }
    return o;
}

namespace {

void writeOptionList(std::ostream& out) {
    out << "Usage: stampmerge [-l] [-s] [--help] [--version]\n"
           "  -l         Write the trace log murek.log\n"
           "  -s         Let the device search find the simulated device\n"
           "  --help     Print these options and exit\n"
           "  --version  Print the version and exit\n";
}

}  // namespace

int stampmergeLongOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // "--" alone names no option; like other plain arguments it is ignored.
        if (!arg || strncmp(arg, "--", 2) != 0 || arg[2] == '\0') continue;
        if (strcmp(arg, "--help") == 0) {
            help = true;
        } else if (strcmp(arg, "--version") == 0) {
            version = true;
        } else {
            err << "stampmerge: unknown option " << arg << '\n';
            writeOptionList(err);
            // Returning inside the loop lets an unknown option win over an earlier one: "--help
            // --foo" gives 2.
            return 2;
        }
    }
    // Tested after the loop, so help wins over version in either order.
    if (help) {
        writeOptionList(out);
        return 0;
    }
    if (version) {
        out << "stampmerge " STAMPMERGE_VERSION " (chronolib " CHRONOLIB_VERSION_TEXT ")\n";
        return 0;
    }
    return -1;
}
