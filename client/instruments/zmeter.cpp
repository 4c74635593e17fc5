/*
 * Builds the z panel element and routes server values into its drawing. A value arrives through
 * the ackdx signal, special() picks the setter for its name, and the setter converts the integer
 * before handing it to the meter widget, which decides itself when to repaint. The meter gets
 * kFullScale / scale as its range, which puts positions and limits on one axis.
 */
#include "client/instruments/zmeter.h"

#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "client/instruments/images/zoom.xpm"
#include "client/instruments/zmeterwidget.h"
#include "util/qthelpers.h"

namespace {
// Raw positions are divided by this, raw limits by scale. With a scale of 1000, raw 524287 is the
// fraction 1.0 as a position and 524.287 units as a limit; 1.0 times the range of 524.287 gives
// the same place.
constexpr double kFullScale = 524287.0;
}

ZMeter::ZMeter(QString, QWidget* parent, double scale_, bool unipolar, double min, double max)
    : Control(parent, QString()), scale(scale_) {
    widget = new QWidget(parent);
    auto* outer = new QVBoxLayout(widget);
    qth_setLayoutParams(outer, 0, 3);

    meterFrame = new QFrame(widget);
    meterFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    meterFrame->setLineWidth(2);
    auto* inner = new QVBoxLayout(meterFrame);
    qth_setLayoutParams(inner, 2, 0);
    meterWidget = new ZMeterWidget(meterFrame, kFullScale / scale, unipolar, min, max);
    inner->addWidget(meterWidget);
    // The meter's constructor can already have widened its number column, before the connection
    // below exists, so the first width is set by hand. The 4 is the frame's line width of 2 on
    // both sides.
    meterFrame->setFixedWidth(meterWidget->sizeHint().width() + 4);
    connect(meterWidget, &ZMeterWidget::labelColumnGrown, meterFrame,
            [this] { meterFrame->setFixedWidth(meterWidget->sizeHint().width() + 4); });
    outer->addWidget(meterFrame, 100, Qt::AlignHCenter);

    button = new QPushButton(widget);
    button->setCheckable(true);
    button->setIcon(QIcon(QPixmap(zoom_xpm)));
    const int side = button->sizeHint().height();
    button->setFixedSize(side, side);
    outer->addWidget(button, 1, Qt::AlignHCenter);

    connect(this, &Control::ackdx, this, &ZMeter::special);
    connect(button, &QPushButton::toggled, meterWidget, &ZMeterWidget::zoom);
}

void ZMeter::setEraseColor(const QColor& color) {
    qth_setWidgetColor(meterWidget, color, false);
}

void ZMeter::setColor(const QColor& color) {
    meterWidget->setZMeterColor(color);
}

void ZMeter::setZPos(int v) {
    meterWidget->setZPos(v / kFullScale);
}
void ZMeter::setZSoll(int v) {
    meterWidget->setZSoll(v / kFullScale);
}
void ZMeter::setZMax(int v) {
    meterWidget->setZMax(v / scale);
}
void ZMeter::setZMin(int v) {
    meterWidget->setZMin(v / scale);
}
void ZMeter::setZMaxReserve(int v) {
    meterWidget->setZMaxReserve(v / scale);
}
void ZMeter::setZMinReserve(int v) {
    meterWidget->setZMinReserve(v / scale);
}
void ZMeter::setZResolution(unsigned v) {
    meterWidget->setZResolution(v / kFullScale);
}
void ZMeter::setAuxPos(int v) {
    meterWidget->setAuxPos(v / kFullScale);
}
void ZMeter::setAuxActive(int v) {
    meterWidget->setAuxActive(v != 0);
}
void ZMeter::setPosActive(int v) {
    meterWidget->setPosActive(v != 0);
}
void ZMeter::setAndActive(int v) {
    meterWidget->setAndActive(v != 0);
}

void ZMeter::special(const QString& name, int value) {
    using Setter = std::function<void(ZMeter*, int)>;
    // Built once, at the first call. A name that is not in the table is ignored, so a new address
    // needs an entry here besides its setter.
    static const QHash<QString, Setter> setters = {
        {QStringLiteral("ZPos"), &ZMeter::setZPos},
        {QStringLiteral("ZSoll"), &ZMeter::setZSoll},
        {QStringLiteral("ZResolution"),
         [](ZMeter* z, int v) { z->setZResolution(static_cast<unsigned>(v)); }},
        {QStringLiteral("ZMax"), &ZMeter::setZMax},
        {QStringLiteral("ZMin"), &ZMeter::setZMin},
        {QStringLiteral("ZMaxReserve"), &ZMeter::setZMaxReserve},
        {QStringLiteral("ZMinReserve"), &ZMeter::setZMinReserve},
        {QStringLiteral("AuxPos"), &ZMeter::setAuxPos},
        {QStringLiteral("AuxActive"), &ZMeter::setAuxActive},
        {QStringLiteral("PosActive"), &ZMeter::setPosActive},
        {QStringLiteral("AndActive"), &ZMeter::setAndActive},
    };
    const auto it = setters.constFind(name);
    if (it != setters.constEnd()) (*it)(this, value);
}
