#include "client/controls/progress.h"

#include <QProgressBar>
#include <QStringList>

const QString styleSheetProgressBar = QStringLiteral(
    "QProgressBar {    text-align: center;}"
    "QProgressBar#variable {    background: %1;}"
    "QProgressBar#variable::chunk {    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0 %2, stop: 1 %3);}");

Progress::Progress(int maxVal, const QString& c, const QString& f, const QString& b,
                   QWidget* parent)
    : Control(parent, QString()), colorSpec(c), background(b), format(f) {
    bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, maxVal);
    widget = bar;
    connect(this, &Control::ackd, this, &Progress::srvVal);
    evaluateColor();
    evaluateFormat();
}

void Progress::srvVal(int v) {
    bar->setValue(v);
}

void Progress::evaluateColor() {
    if (!colorSpec.isEmpty()) bar->setObjectName("variable");
    static const struct {
        const char *name, *top, *bottom;
    } shades[] = {{"red", "#E52828", "#CC2424"},
                  {"orange", "#E57E00", "#CC7000"},
                  {"yellow", "#E5E538", "#CCCC32"},
                  {"green", "#7BE57B", "#6DCC6D"}};
    QString top, bottom;
    bool named = false;
    for (const auto& s : shades)
        if (colorSpec == QLatin1String(s.name)) {
            top = s.top;
            bottom = s.bottom;
            named = true;
        }
    if (!named) {
        const QStringList parts = colorSpec.split(',');
        top = parts.first();
        bottom = parts.last();
    }
    const QString ground = background.isEmpty() ? QStringLiteral("#484848") : background;
    // In one pass, so that a colour text holding "%2" is not filled in again.
    bar->setStyleSheet(styleSheetProgressBar.arg(ground, top, bottom));
}

void Progress::evaluateFormat() {
    if (format == QLatin1String("percent"))
        bar->setFormat("%p%");
    else if (format == QLatin1String("value"))
        bar->setFormat("%v");
    bar->setTextVisible(!format.isEmpty());
}
