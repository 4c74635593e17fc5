#pragma once
// The text or background colour of a widget, in all colour groups.

#include <QColor>
#include <QWidget>

inline void flashSetWidgetColor(QWidget* widget, const QColor& colour, bool foreground) {
    QPalette p = widget->palette();
    const QPalette::ColorRole role =
        foreground ? widget->foregroundRole() : widget->backgroundRole();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setBrush(g, role, QBrush(colour));
    widget->setPalette(p);
    if (!foreground) widget->setAutoFillBackground(colour.isValid());
}
