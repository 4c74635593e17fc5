#include "timetag/stampmerge/options.h"

#include <cstring>

StampMergeOptions stampmergeParseArgs(int argc, const char* const* argv) {
    StampMergeOptions o;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-l") == 0) o.log = true;
        if (strcmp(argv[i], "-s") == 0) o.sim = true;
    }
    return o;
}
