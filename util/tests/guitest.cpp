#include "util/tests/guitest.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include "base/testkit/fakecontroller.h"
#include "base/testkit/wait.h"

namespace guitest {

namespace {

// The file for name, its folder made; empty when the folder cannot be made.
QString screenshotFile(const QString& name) {
    const QString file = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return QString();
    return file;
}

}  // namespace

bool waitUntil(const std::function<bool()>& cond, int ms) {
    // qWait also delivers deferred deletes, which a bare processEvents leaves queued.
    return testkit::waitUntil(cond, ms, [] { QTest::qWait(1); });
}

bool waitForTelegram(testkit::FakeController& fake,
                     const std::function<bool(const UcTelegram&)>& match, int ms) {
    return waitUntil([&] { return fake.countMatching(match) > 0; }, ms);
}

bool saveScreenshot(QWidget* widget, const QString& name) {
    return saveScreenshot(widget->grab().toImage(), name);
}

bool saveScreenshot(const QImage& image, const QString& name) {
    const QString file = screenshotFile(name);
    return !file.isEmpty() && image.save(file);
}

}  // namespace guitest
