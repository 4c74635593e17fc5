#include "util/led.h"

#include <QPainter>
#include <QPixmapCache>
#include <QTimer>

#include "base/algo.h"

namespace {
#include "util/images/led_green.xpm"
#include "util/images/led_off.xpm"
#include "util/images/led_red.xpm"
#include "util/images/led_yellow.xpm"
#include "util/images/traffic_green.xpm"
#include "util/images/traffic_housing.xpm"
#include "util/images/traffic_red.xpm"
#include "util/images/traffic_yellow.xpm"

// The lamps are drawn a fifth larger than their images.
QSize framed(const QSize& image) {
    return QSize(algoNearest(image.width() * 1.2), algoNearest(image.height() * 1.2));
}

// Qt's pixmap cache holds the decoded images and frees them with the application.
QPixmap image(const char* const* xpm) {
    const QString key = QStringLiteral("marloutil-lamp-%1").arg(reinterpret_cast<quintptr>(xpm));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(xpm);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QPixmap ledImage(int color) {
    static const char* const* const images[] = {led_off_xpm, led_green_xpm, led_red_xpm,
                                                led_yellow_xpm};
    return image(images[color >= Led::green && color <= Led::yellow ? color : Led::off]);
}

}  // namespace

Led::Led(QWidget* parent) : QLabel(parent) {
    setFixedSize(framed(ledImage(off).size()));
    setAlignment(Qt::AlignCenter);
    setPixmap(ledImage(off));
}

void Led::setColor(Led::Color c) {
    if (c == color) return;
    color = c;
    setPixmap(ledImage(color));
}

void Led::setGreen(bool on) {
    setColor(on ? green : off);
}

void Led::setRed(bool on) {
    setColor(on ? red : off);
}

void Led::setGreenVsRed(bool isGreen) {
    setColor(isGreen ? green : red);
}

TrafficLight::TrafficLight(QWidget* parent) : QLabel(parent), blinkTimer(new QTimer(this)) {
    blinkTimer->setInterval(kBlinkMs);
    setFixedSize(framed(image(traffic_housing_xpm).size()));
    setAlignment(Qt::AlignCenter);
    changeStatus(0);
    connect(blinkTimer, &QTimer::timeout, this, &TrafficLight::tick);
}

bool TrafficLight::isBlinking() const {
    return blinkTimer->isActive();
}

void TrafficLight::setStatus(int s) {
    changeStatus(s);
}

void TrafficLight::setColor(int color, bool on) {
    changeStatus(on ? (status | color) : (status & ~color));
}

void TrafficLight::setGreen(bool on) {
    setColor(greenOn, on);
}

void TrafficLight::setYellow(bool on) {
    setColor(yellowOn, on);
}

void TrafficLight::setRed(bool on) {
    setColor(redOn, on);
}

void TrafficLight::changeStatus(int s) {
    if (s == status) return;
    status = s;
    const bool blinks = (status & (greenBlink | yellowBlink | redBlink | blinkKeep)) != 0;
    if (blinks && !blinkTimer->isActive()) {
        blinkTimer->start();
        blinkPhase = true;
    } else if (!blinks && blinkTimer->isActive()) {
        blinkTimer->stop();
        blinkPhase = true;
    }
    updateDisplay();
}

void TrafficLight::tick() {
    blinkPhase = !blinkPhase;
    updateDisplay();
}

void TrafficLight::updateDisplay() {
    static const char* const* const lamps[] = {traffic_green_xpm, traffic_yellow_xpm,
                                               traffic_red_xpm};
    QPixmap picture = image(traffic_housing_xpm).copy();
    QPainter painter(&picture);
    for (int lamp = 0; lamp < 3; ++lamp) {
        const bool steady = status & (greenOn << lamp);
        const bool blinking = status & (greenBlink << lamp);
        if (steady || (blinking && blinkPhase)) painter.drawPixmap(0, 0, image(lamps[lamp]));
    }
    painter.end();
    setPixmap(picture);
}
