// Feeds arbitrary record streams to the data link's receive walk, as the link's
// reader would deliver them: data, metadata and acknowledgements for four
// channels, one shown on a page with a text display. Short, overlong and
// misaligned records must be skipped or end the walk, never read out of bounds.

#include <QApplication>
#include <QMap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/datagroup.h"

namespace {

struct Fixture {
    Fixture() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_viewmanager";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        // No group stores frames: a frame geometry from the input must not ask
        // for gigabytes, which would be the input's doing, not a fault.
        for (int id : {0, 1}) {
            DataGroup g;
            g.id = id;
            g.name = g.shownName = QStringLiteral("G%1").arg(id);
            groups[id] = g;
        }
        manager = new ViewManager(nullptr, false);
        manager->setChannelCount(4, 1, groups);
        page = new ViewPage(nullptr, QStringLiteral("Fuzz"), groups, false);
        page->addPlugin(QStringLiteral("Text Display"), QStringLiteral("text"), {}, {});
        page->setChannelNo(1);
        manager->addPage(page);
    }
    QApplication* app;
    QMap<int, DataGroup> groups;
    ViewManager* manager;
    ViewPage* page;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture;
    if (size > (1u << 20)) return 0;
    // An allocation of exactly the input, so that a read past its end is caught.
    char* buffer = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(buffer, data, size);
    f->manager->receive(buffer, static_cast<int>(size));
    std::free(buffer);
    return 0;
}
