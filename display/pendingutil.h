/*
 * Small inline helpers colour a widget, set layout margins, make spin boxes and icons and turn a
 * prefix text into a QString; they share no state and need no order of calls.
 */
#pragma once
// Stand-ins for the Qt helpers the utility library is about to offer; this
// file goes once they are there.
#include <QColor>
#include <QIcon>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "base/algo.h"

inline void qth_setWidgetColor(QWidget* w, QColor c, bool fg) {
    QPalette p = w->palette();
    QPalette::ColorRole role = fg ? w->foregroundRole() : w->backgroundRole();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        p.setBrush(static_cast<QPalette::ColorGroup>(g), role, QBrush(c));
    w->setPalette(p);
    // A child widget paints its background role only with auto fill on; an invalid colour switches
    // that off again.
    if (!fg) w->setAutoFillBackground(c.isValid());
}
inline void qth_setLayoutParams(QLayout* l, int margin, int spacing) {
    l->setContentsMargins(margin, margin, margin, margin);
    // A negative spacing takes the margin: 4 and -1 give 4 for both.
    l->setSpacing(spacing < 0 ? margin : spacing);
}
inline QSpinBox* qth_makeSpinBox(int min, int max, int step, QWidget* parent) {
    QSpinBox* b = new QSpinBox(parent);
    b->setRange(min, max);
    b->setSingleStep(step);
    return b;
}
inline QIcon qth_makeIcon(const char** xpm, const char** disabled) {
    QIcon icon{QPixmap(xpm)};
    if (disabled) icon.addPixmap(QPixmap(disabled), QIcon::Disabled);
    return icon;
}
inline QString algoGetPrintablePrefix(char prefix) {
    return QString::fromUtf8(algoGetPrintablePrefixL1(prefix));
}
