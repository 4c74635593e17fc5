#pragma once
// Helpers of the widget tests: a deadline wait that keeps the Qt event loop
// running, and the screenshots a reviewer looks at.

#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>

#include "base/testkit/wait.h"

namespace guitest {

// Runs the event loop until pred holds; false when the deadline passes first.
inline bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    return testkit::waitUntil(pred, ms, [] { QTest::qWait(1); });
}

// Writes the widget as <build>/screenshots/util/<name>.png; true on success.
inline bool saveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(UTIL_SCREENSHOTS);
    if (!QDir().mkpath(dir)) return false;
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace guitest
