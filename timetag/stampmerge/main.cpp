// stampmerge: records time taggers through the library and merges their data.
#include <QApplication>

#include "timetag/stampmerge/options.h"
#include "timetag/stampmerge/stampmerge.h"

int main(int argc, char** argv) {
    const StampMergeOptions options = stampmergeParseArgs(argc, argv);
    QApplication app(argc, argv);
    StampMerge window(nullptr, options.log, options.sim);
    window.show();
    return app.exec();
}
