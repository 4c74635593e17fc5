#pragma once
// Saves what a widget shows under <build>/screenshots/display/ for a reviewer.
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline bool saveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(DISPLAY_SCREENSHOTS);
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
