#pragma once
// The pictures of the plot displays' tool buttons: a symbol drawn on a
// transparent square, grey when the button is disabled.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

QPixmap toolPicture(const QString& symbol, const QColor& ink);
QIcon toolIcon(const QString& symbol);
