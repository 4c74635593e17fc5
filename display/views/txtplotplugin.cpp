#include "display/views/txtplotplugin.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <climits>

#include "util/qthelpers.h"

namespace {

GPlugin* txtPlotFactory(QWidget* parent, QString name) {
    return new TxtPlotPlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor txtPlotDescriptor(
    QStringLiteral("Text Display"), QStringLiteral("Numerical text display, cyclically updated."),
    0x1001, txtPlotFactory);

constexpr int SUNKEN_PANEL = 50;  // QFrame::Panel | QFrame::Sunken

}  // namespace

TxtPlotPlugin::TxtPlotPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &txtPlotDescriptor), label(new QLabel(parent)) {
    label->setFrameStyle(SUNKEN_PANEL);
    label->setText(QStringLiteral("0.0000"));
    QFont font = label->font();
    font.setPointSize(font.pointSize() * 2);
    label->setFont(font);
    fitLabel();
    label->setText(QString());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qth_setWidgetColor(label, Qt::white, false);
    // The lit edges of a sunken panel are drawn in the light colour, which is white
    // too: without a darker one the box would look cut off at its bottom and right.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Light, palette.color(QPalette::Mid));
    label->setPalette(palette);

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &TxtPlotPlugin::updateDisplay);
    refreshTimer->start(330);
    GPlugin::init();
}

TxtPlotPlugin::~TxtPlotPlugin() {
    delete label.data();
}

QWidget* TxtPlotPlugin::getWidget() {
    return label;
}

void TxtPlotPlugin::setOption(QString key, QString text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 0);
    if (!ok || !label) return;
    key = key.toLower();
    if (key == QLatin1String("style")) {
        if (v == 0) {
            setFrameStyle(SUNKEN_PANEL);
            label->setAutoFillBackground(true);
        } else {
            setFrameStyle(QFrame::NoFrame);
            label->setAutoFillBackground(false);
        }
    } else if (key == QLatin1String("fontincr")) {
        QFont font = label->font();
        const long long size = font.pointSize() / 2 + static_cast<long long>(v);
        if (size > INT_MAX) return;
        font.setPointSize(static_cast<int>(size));
        label->setFont(font);
        // The box follows the font, as it was made for the first one.
        fitLabel();
    } else if (key == QLatin1String("digits")) {
        resolution = 1;
        // Past about 324 steps the resolution is 0 and stays so.
        for (int i = 0; i < v && resolution > 0; ++i) resolution /= 10;
        updateDisplay();
    }
}

void TxtPlotPlugin::init() {
    hasValue = false;
    if (label) label->setText(QString());
    GPlugin::init();
}

void TxtPlotPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    encoding = e;
    GPlugin::setDataEncoding(e);
}

void TxtPlotPlugin::setDataOffsetVal(int o) {
    offset = o;
    GPlugin::setDataOffsetVal(o);
}

void TxtPlotPlugin::setDataPhysVal(int divisor) {
    if (divisor != 0) scale = 1.0 / divisor;
    GPlugin::setDataPhysVal(divisor);
}

void TxtPlotPlugin::setDataUnitVal(int u) {
    unit = u;
    GPlugin::setDataUnitVal(u);
}

void TxtPlotPlugin::setData(const int* data, int count, int index) {
    if (count > 0) {
        if (encoding == Int48Raxi && count >= 2) {
            // Two words carry 24 bits each; a second-to-last word with bit 31
            // set is the high word of a pair that ends one word early.
            const bool shifted = count >= 3 && (static_cast<uint32_t>(data[count - 2]) >> 31);
            const uint32_t lo = static_cast<uint32_t>(data[count - (shifted ? 3 : 2)]);
            const uint32_t hi = static_cast<uint32_t>(data[count - (shifted ? 2 : 1)]);
            uint64_t raw = (uint64_t(hi & 0xFFFFFF) << 24) | (lo & 0xFFFFFF);
            if (raw & (uint64_t(1) << 47)) raw |= ~((uint64_t(1) << 48) - 1);
            value = static_cast<double>(static_cast<int64_t>(raw) - offset) * scale;
        } else {
            // The last word of the block: of Int32xn the last point's last
            // channel. In 64 bits, so a word near the end of the 32-bit range does not wrap.
            const long long words = 1LL * count * pointWords(encoding);
            value = static_cast<double>(int64_t(data[words - 1]) - offset) * scale;
        }
        hasValue = true;
    }
    GPlugin::setData(data, count, index);
}

void TxtPlotPlugin::setFrameStyle(int style) {
    if (label) label->setFrameStyle(style);
}

void TxtPlotPlugin::updateDisplay() {
    if (!hasValue || !label) return;
    label->setText(formatValue(value, unit, value * (1 + resolution), ' ', 4, 'g'));
    // A value with more digits or a longer unit than the box was made for widens
    // it; it never shrinks back, so the page does not jump with every value.
    const int need = label->sizeHint().width();
    if (need > label->width()) label->setFixedWidth(need);
}

void TxtPlotPlugin::fitLabel() {
    // Twice the width of a typical value in the label's font, and half as high again.
    const QString shown = label->text();
    label->setText(QStringLiteral("0.0000"));
    const QSize hint = label->sizeHint();
    label->setFixedSize(2 * hint.width(), static_cast<int>(1.5 * hint.height()));
    label->setText(shown);
}
