#include "client/controls/button.h"

#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "util/qthelpers.h"

MButton::MButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void MButton::setTogglePixmaps(const QPixmap& on, const QPixmap& off) {
    onPixmap = on;
    offPixmap = off;
    update();
}

void MButton::showOnPixmap(bool paint, bool on) {
    paintPixmaps = paint;
    if (hasPixmaps() && !paintPixmaps) {
        setIcon(QIcon(on ? onPixmap : offPixmap));
        update();
    }
}

void MButton::paintEvent(QPaintEvent* event) {
    if (!hasPixmaps() || !paintPixmaps) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, isChecked() ? onPixmap : offPixmap);
}

Button::Button(QString caption, QWidget* parent, int type, QString accel, bool centered)
    : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    qth_setLayoutParams(layout, 0, 0);
    button = new MButton(caption, widget);
    button->setDefault(false);
    button->setAutoDefault(false);
    if (centered)
        layout->addWidget(button, 1, Qt::AlignCenter);
    else
        layout->addWidget(button, 1);
    widget->setFocusProxy(button);
    if (!accel.isEmpty()) button->setShortcut(QKeySequence(accel, QKeySequence::NativeText));

    if (type == Toggle) {
        button->setCheckable(true);
        connect(button, &QAbstractButton::toggled, this, &Button::toggled);
    } else if (type == Momentary) {
        connect(button, &QAbstractButton::pressed, this, &Button::pressed);
        connect(button, &QAbstractButton::released, this, &Button::released);
    } else {
        connect(button, &QAbstractButton::clicked, this, &Button::pressed);
    }
    connect(this, &Control::ackd, this, &Button::srvVal);
}

void Button::pressed() {
    if (suppressSend) return;
    sendSecondaries(true, true);
    setSlot(onValue);
}

void Button::released() {
    if (suppressSend) return;
    sendSecondaries(false, true);
    setSlot(offOrRestore());
}

void Button::toggled(bool on) {
    if (suppressSend) return;
    sendSecondaries(on, true);
    setSlot(on ? onValue : offOrRestore());
}

void Button::takeFocus() {
    button->setFocus(Qt::OtherFocusReason);
}

void Button::srvVal(int v) {
    const bool on = v == onValue;
    if (!on) restoreValue = v;
    if (button->isChecked() == on) return;
    suppressSend = true;
    button->setChecked(on);
    suppressSend = false;
    sendSecondaries(on, false);
}

void Button::sendSecondaries(bool on, bool force) {
    for (const Secondary& s : secondaries) {
        if (!force && !s.automatic) continue;
        if (on)
            setSlot(s.name, s.onValue);
        else if (s.onValue != s.offValue)
            setSlot(s.name, s.offValue);
    }
}

void Button::addSecondary(QString n, int on, int off, bool automatic) {
    secondaries.append(Secondary{std::move(n), on, off, automatic});
}

void Button::setClickEvent(int) {
    button->click();
}

void Button::setPixmap(const QPixmap& pixmap) {
    if (pixmap.isNull()) return;
    // The button's height is measured with an icon of the final size, so the square
    // fits the style's frame around it.
    const int s = std::max(pixmap.width(), pixmap.height()) / 4 * 4;
    button->setIconSize(QSize(s, s));
    QPixmap blank(s, s);
    blank.fill(Qt::transparent);
    button->setIcon(QIcon(blank));
    const int h = button->sizeHint().height();
    button->setIcon(QIcon(pixmap));
    button->setFixedSize(h, h);
}

void Button::setTogglePixmaps(const QPixmap& on, const QPixmap& off) {
    if (on.isNull() || off.isNull()) return;
    setPixmap(on);
    button->setTogglePixmaps(on, off);
    button->setFocusPolicy(Qt::NoFocus);
}

void Button::setPixmapControl(Control* control, int pixmapOn, int mask) {
    if (pixmapControl && pixmapControl != control) delete pixmapControl.data();
    pixmapControl = control;
    pixmapOnValue = pixmapOn;
    pixmapMask = mask;
    if (control)
        connect(control, &Control::ackd, this, &Button::updatePixmap, Qt::UniqueConnection);
    updatePixmap();
}

void Button::updatePixmap() {
    if (!pixmapControl) {
        button->showOnPixmap(true, button->isChecked());
        return;
    }
    button->showOnPixmap(false, (pixmapControl->getValue() & pixmapMask) == pixmapOnValue);
}
