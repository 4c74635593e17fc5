// stampmerge: records time taggers through the library and merges their data.
#include <QApplication>
#include <iostream>

#include "timetag/stampmerge/options.h"
#include "timetag/stampmerge/stampmerge.h"

int main(int argc, char** argv) {
    // Before the application object: --help and --version need no display.
    const int status = stampmergeLongOptions(argc, argv, std::cout, std::cerr);
    if (status >= 0) return status;
    const StampMergeOptions options = stampmergeParseArgs(argc, argv);
    QApplication app(argc, argv);
    StampMerge window(nullptr, options.log, options.sim);
    window.show();
    return app.exec();
}
