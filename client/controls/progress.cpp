#include "client/controls/progress.h"

#include <QLocale>
#include <QProgressBar>
#include <QStringList>
#include <QtGlobal>

const QString styleSheetProgressBar = QStringLiteral(
    "QProgressBar {    text-align: center;}"
    "QProgressBar#variable {    background: %1;}"
    "QProgressBar#variable::chunk {    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0 %2, stop: 1 %3);}");

namespace {

// A bar that fills to its value clamped to the range, so that a value past the
// maximum shows full and one below the minimum empty (the toolkit's bar would
// ignore either), while its text shows the value as it came, in the bar's format.
class ClampingBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    void showValue(int v) {
        received = v;
        hasReceived = true;
        setValue(qBound(minimum(), v, maximum()));
        // The clamped value may be the one shown already, but the text is not.
        update();
    }

    QString text() const override {
        // A busy bar, or a value set past showValue(), keeps the toolkit's text.
        if (!hasReceived || (minimum() == 0 && maximum() == 0) ||
            value() != qBound(minimum(), received, maximum()))
            return QProgressBar::text();
        const qint64 steps = qint64(maximum()) - minimum();
        QLocale here = locale();
        here.setNumberOptions(here.numberOptions() | QLocale::OmitGroupSeparator);
        QString result = format();
        result.replace(QLatin1String("%m"), here.toString(steps));
        result.replace(QLatin1String("%v"), here.toString(received));
        const qint64 percent =
            steps == 0 ? 100 : static_cast<qint64>((qint64(received) - minimum()) * 100.0 / steps);
        result.replace(QLatin1String("%p"), here.toString(percent));
        return result;
    }

private:
    int received = 0;
    bool hasReceived = false;
};

}  // namespace

Progress::Progress(int maxVal, const QString& c, const QString& f, const QString& b,
                   QWidget* parent)
    : Control(parent, QString()), colorSpec(c), background(b), format(f) {
    bar = new ClampingBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, maxVal);
    widget = bar;
    connect(this, &Control::ackd, this, &Progress::srvVal);
    evaluateColor();
    evaluateFormat();
}

void Progress::srvVal(int v) {
    static_cast<ClampingBar*>(bar)->showValue(v);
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
