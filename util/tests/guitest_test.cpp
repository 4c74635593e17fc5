#include "util/tests/guitest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

TEST(GuiTestKit, WaitUntilDeliversTimersAndDeferredDeletes) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(guitest::waitUntil([&] { return fired; }));

    // A bare processEvents on the outermost level leaves these queued for ever.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    EXPECT_TRUE(guitest::waitUntil([&] { return doomed.isNull(); }));
}

TEST(GuiTestKit, WaitUntilGivesUpAtTheDeadline) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(guitest::waitUntil([] { return false; }, 50));
    EXPECT_GE(clock.elapsed(), 50);
}

// The probe goes to a folder of its own and is removed again, so that the
// screenshot folder holds only what a reviewer looks at.
TEST(GuiTestKit, ScreenshotsLandInTheProgramsModuleFolder) {
    const QString dir = guitest::screenshotDir();
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/screenshots/util"))) << dir.toStdString();
    const QString probe = dir + QStringLiteral("/guitest-probe");
    QDir(probe).removeRecursively();

    QWidget widget;
    widget.setFixedSize(30, 20);
    widget.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30)"));
    ASSERT_TRUE(guitest::saveScreenshot(&widget, QStringLiteral("guitest-probe/inner/widget")));
    const QImage shot(probe + QStringLiteral("/inner/widget.png"));
    EXPECT_EQ(QSize(30, 20), shot.size());
    EXPECT_EQ(qRgb(10, 200, 30), shot.pixel(15, 10));

    QImage composed(4, 3, QImage::Format_RGB32);
    composed.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(guitest::saveScreenshot(composed, QStringLiteral("guitest-probe/composed")));
    EXPECT_EQ(composed,
              QImage(probe + QStringLiteral("/composed.png")).convertToFormat(composed.format()));
    EXPECT_FALSE(guitest::saveScreenshot(QImage(), QStringLiteral("guitest-probe/empty")));
    EXPECT_FALSE(QFile::exists(probe + QStringLiteral("/empty.png")));

    QDir(probe).removeRecursively();
}

}  // namespace
