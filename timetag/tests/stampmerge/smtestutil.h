#pragma once
// Helpers of the window tests: a scratch home and settings folder, the boxes
// the window showed (answered Ok unless a test says otherwise), deadline waits
// that keep the event loop running, and screenshots.

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "timetag/stampmerge/stampmerge.h"
#include "util/qthelpers.h"

namespace smtest {

inline bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    return testkit::waitUntil(pred, ms, [] { QTest::qWait(1); });
}

inline bool saveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(STAMPMERGE_SCREENSHOTS);
    if (!QDir().mkpath(dir)) return false;
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Box {
    QString title, text;
    QStringList choices;
};

// HOME and XDG_CONFIG_HOME in a scratch folder for the fixture's lifetime; the
// boxes shown are collected and answered with `answer`.
class Session {
public:
    Session();
    ~Session();
    // A window made as the program makes it, once its search has ended.
    std::unique_ptr<StampMerge> open(bool sim = false);
    QString home() const { return QString::fromStdString(_dir.path()) + "/home"; }
    QString scratch() const { return QString::fromStdString(_dir.path()); }

    std::vector<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    testkit::ScratchDir _dir;
    QByteArray _oldHome, _oldConfig;
    std::unique_ptr<QthResponderScope> _responder;
};

}  // namespace smtest
