/*
 * Colour lists are parsed once, when a control is built, into lookup tables; each value that
 * arrives by ackd is then masked and looked up there. Both classes share the list parser and the
 * helper that puts a caption above the lamp. EventLabel finds a steady and a blinking colour for
 * the value and lets a timer swap the two pictures. TrafficLightC tests the value against six sets
 * and hands the lamp widget the combined status bits.
 */
#include "client/controls/eventlabel.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/trace.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {
#include "util/images/led_green.xpm"
#include "util/images/led_off.xpm"
#include "util/images/led_red.xpm"
#include "util/images/led_yellow.xpm"

struct ListEntry {
    int value;
    bool blinking;
};

// The integer entries of a colour list, in written order.
QList<ListEntry> parseList(const QString& list) {
    QList<ListEntry> entries;
    for (QString entry : list.split(':')) {
        // The "b" is cut off before the number is read, so "0x1b" is a blinking 1 while "0x1B" is
        // a steady 27. An empty list splits into one empty text, which is no integer and drops
        // out.
        const bool blinking = entry.endsWith('b');
        if (blinking) entry.chop(1);
        bool ok = false;
        const int value = entry.toInt(&ok, 0);
        if (ok) entries.append({value, blinking});
    }
    return entries;
}

// The caption, when there is one, stands centred above the lamp.
QWidget* framed(const QString& caption, QWidget* parent, QWidget* lamp) {
    // Without a caption the lamp itself becomes the control's widget and keeps the parent it was
    // built with.
    if (caption.isEmpty()) return lamp;
    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    qth_setLayoutParams(layout, 0, 0);
    auto* label = new QLabel(caption, container);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1, Qt::AlignCenter);
    lamp->setParent(container);
    layout->addWidget(lamp, 1);
    return container;
}

}  // namespace

// ---- EventLabel ----

EventLabel::EventLabel(QString caption, QWidget* parent, QString red, QString green, QString grey,
                       QString yellow, QString defaultColor, int m)
    : Control(parent, QString()) {
    init(caption, parent, red, green, grey, yellow, defaultColor, m);
}

// One steady value per colour; the mask of -1 keeps all bits. A negative number leaves its colour
// without a value, because init skips negative entries.
EventLabel::EventLabel(QString caption, QWidget* parent, int red, int green, int grey, int yellow,
                       QString defaultColor)
    : Control(parent, QString()) {
    init(caption, parent, QString::number(red), QString::number(green), QString::number(grey),
         QString::number(yellow), defaultColor, -1);
}

void EventLabel::init(QString caption, QWidget* parent, QString red, QString green, QString grey,
                      QString yellow, QString defaultColor, int m) {
    pixmaps[Red] = QPixmap(led_red_xpm);
    pixmaps[Green] = QPixmap(led_green_xpm);
    pixmaps[Grey] = QPixmap(led_off_xpm);
    pixmaps[Yellow] = QPixmap(led_yellow_xpm);
    defaultPixmap = Grey;
    mask = m;
    blinkTimer = new QTimer(this);
    blinkTimer->setInterval(kBlinkMs);
    blinkPhase = true;

    imageLabel = new QLabel(parent);
    widget = framed(caption, parent, imageLabel);
    imageLabel->setAlignment(Qt::AlignCenter);
    imageLabel->setPixmap(pixmaps[Grey]);

    // Preset before the lists are read, as insert replaces an existing key: a green list "0" turns
    // 0 green. A value listed as steady under two colours takes the later one in the order red,
    // green, grey, yellow.
    steadyPixmaps.insert(0, Red);
    steadyPixmaps.insert(1, Green);
    // The order must follow the Colour enum, whose values index this array and the names below.
    const QString lists[] = {red, green, grey, yellow};
    for (int colour = Red; colour <= Yellow; ++colour)
        for (const ListEntry& e : parseList(lists[colour]))
            if (e.value >= 0)
                (e.blinking ? blinkPixmaps : steadyPixmaps).insert(e.value, Colour(colour));

    static const char* const names[] = {"red", "green", "grey", "yellow"};
    const QString wanted = defaultColor.toLower();
    for (int colour = Red; colour <= Yellow; ++colour)
        if (wanted == QLatin1String(names[colour])) defaultPixmap = Colour(colour);

    connect(this, &Control::ackd, this, &EventLabel::change);
    connect(blinkTimer, &QTimer::timeout, this, &EventLabel::blink);
}

void EventLabel::setPixmapOf(Colour colour, const QPixmap& pixmap) {
    if (pixmap.isNull()) return;
    pixmaps[colour] = pixmap;
    change(value);
}

void EventLabel::setPixmapRed(const QPixmap& pixmap) {
    setPixmapOf(Red, pixmap);
}

void EventLabel::setPixmapGreen(const QPixmap& pixmap) {
    setPixmapOf(Green, pixmap);
}

void EventLabel::setPixmapGrey(const QPixmap& pixmap) {
    setPixmapOf(Grey, pixmap);
}

void EventLabel::setPixmapYellow(const QPixmap& pixmap) {
    setPixmapOf(Yellow, pixmap);
}

bool EventLabel::isBlinking() const {
    return blinkTimer->isActive();
}

void EventLabel::change(int val) {
    const int a = val & mask;
    if (blinkPixmaps.contains(a)) {
        // Going from one blinking value to another leaves timer and phase alone, so the rhythm is
        // not disturbed. A fresh start begins with the steady half.
        if (!blinkTimer->isActive()) {
            blinkPhase = true;
            blinkTimer->start();
        }
    } else if (blinkTimer->isActive()) {
        blinkTimer->stop();
    }
    show(a);
}

void EventLabel::blink() {
    blinkPhase = !blinkPhase;
    show(value & mask);
}

void EventLabel::show(int a) {
    // The two halves show the steady and the blinking colour. With red "5b" and no steady entry
    // for 5, the lamp alternates between the default colour and red. Without a blinking entry q
    // equals p, so the phase a stopped timer left behind has no effect.
    const Colour p = steadyPixmaps.value(a, defaultPixmap);
    const Colour q = blinkPixmaps.value(a, p);
    imageLabel->setPixmap(pixmaps[blinkPhase ? p : q]);
}

// ---- TrafficLightC ----

TrafficLightC::TrafficLightC(QString caption, QWidget* parent, QString red, QString green,
                             QString yellow, int m)
    : Control(parent, QString()), mask(m) {
    light = new TrafficLight(parent);
    widget = framed(caption, parent, light);
    // Lamp order is green, yellow, red, unlike the parameters. Sets, colour masks and the status
    // bits in change all rely on it, with blinking sets three places after the steady ones.
    const QString lists[] = {green, yellow, red};
    for (int lamp = 0; lamp < 3; ++lamp) {
        colorMasks[lamp] = -1;
        for (const ListEntry& e : parseList(lists[lamp]))
            valueSets[lamp + (e.blinking ? 3 : 0)].insert(e.value);
    }
    connect(this, &Control::ackd, this, &TrafficLightC::change);
}

void TrafficLightC::setColorMasks(int red, int green, int yellow) {
    colorMasks[0] = green;
    colorMasks[1] = yellow;
    colorMasks[2] = red;
}

void TrafficLightC::change(int val) {
    static const int colors[6] = {TrafficLight::greenOn,     TrafficLight::yellowOn,
                                  TrafficLight::redOn,       TrafficLight::greenBlink,
                                  TrafficLight::yellowBlink, TrafficLight::redBlink};
    const int v = val & mask;
    int status = 0;
    for (int s = 0; s < 6; ++s) {
        // Both masks apply before the lookup. With mask 0xff and a green mask of 0x0f, 0x123
        // becomes 0x23 and then 3, so a green entry "3" matches. Several lamps can match at once.
        const int code = v & colorMasks[s % 3];
        if (!valueSets[s].isEmpty() && valueSets[s].contains(code)) status |= colors[s];
    }
    for (int s = 0; s < 6; ++s) {
        QList<int> members = valueSets[s].values();
        // A QSet has no defined order; sorting keeps the trace lines comparable.
        std::sort(members.begin(), members.end());
        QStringList texts;
        for (int member : members) texts << QString::number(member);
        traceTrace("cm %d: %s code %d", s, qPrintable(texts.join(' ')), v & colorMasks[s % 3]);
    }
    light->setStatus(status);
}
