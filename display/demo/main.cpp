// plotdeck-demo renders every display type of the library with generated data
// into PNG files, one per type, in the folder given on the command line:
//   plotdeck-demo <folder>
// Types without a widget (filters) are passed over.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "display/demo/frames.h"
#include "display/demo/showcase.h"
#include "display/framework/gplugin.h"

namespace {

QString fileName(const QString& type) {
    QString name;
    for (QChar c : type.toLower()) name += c.isLetterOrNumber() ? c : QLatin1Char('-');
    return name + QStringLiteral(".png");
}

// Lets the displays' refresh timers run before the picture is taken.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plotdeck-demo <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "plotdeck-demo: cannot create %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList) {
        QWidget page;
        new QHBoxLayout(&page);
        GPlugin* p = GPlugin::createPlugin(d->name, &page, QStringLiteral("demo"));
        if (!p) continue;
        if (p->getWidget()) {
            showcase(p, &page);
            page.show();
            settle(450);
            const QString path = folder.filePath(fileName(d->name));
            if (page.grab().save(path)) {
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "plotdeck-demo: cannot write %s\n", qPrintable(path));
                ++failed;
            }
        }
        delete p;
    }
    failed += renderFrames(folder);
    return failed ? 1 : 0;
}
