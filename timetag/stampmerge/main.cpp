// stampmerge: records time taggers through the library and merges their data.
// "-l" writes a trace log, "-s" lets the search find the simulated device.
#include <QApplication>
#include <cstring>

#include "timetag/stampmerge/stampmerge.h"

int main(int argc, char** argv) {
    bool log = false, sim = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-l") == 0) log = true;
        if (strcmp(argv[i], "-s") == 0) sim = true;
    }
    QApplication app(argc, argv);
    StampMerge window(nullptr, log, sim);
    window.show();
    return app.exec();
}
