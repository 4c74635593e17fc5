/*
 * A non-modal tool window edits two grid point counts and a fix flag and passes each change on as
 * a signal, and two small widgets paint a colour bar and a scale frame. Typed text runs from the
 * edit's signal through a slot and the number parser to the outgoing signal. Counts set from code
 * take a path that raises a shared flag, so they are displayed without being reported back.
 */
#include "display/views/waterfallgriddlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "display/views/waterfall.h"
#include "util/unitedit.h"

namespace {

// Accepts a whole decimal number with blanks around it, so " 12 " gives 12. Empty or other text
// returns false and leaves *points as it was; the range is not checked here.
bool readCount(const QString& text, int* points) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) *points = v;
    return ok;
}

}  // namespace

WaterfallGridDlg::WaterfallGridDlg(QWidget* parent, QString /*name*/)
    : QDialog(parent, (Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
                          ~Qt::WindowContextHelpButtonHint) {
    setModal(false);
    auto* layout = new QGridLayout(this);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    // A dialog's push buttons are auto-default, so without this Enter in a count field would also
    // press Close.
    closeButton->setAutoDefault(false);
    auto* labelX = new QLabel(QStringLiteral("Points X"), this);
    auto* labelY = new QLabel(QStringLiteral("Points Y"), this);
    auto* labelFix = new QLabel(QStringLiteral("Fix Grid Dim X,Y"), this);
    pointsXEdit =
        new UnitEdit(this, UnitEdit::InputPfFixed, nullptr, false, QStringLiteral("gridX"));
    pointsYEdit =
        new UnitEdit(this, UnitEdit::InputPfFixed, nullptr, false, QStringLiteral("gridY"));
    for (UnitEdit* edit : {pointsXEdit, pointsYEdit}) {
        edit->setMinimum(1);
        edit->setMaximum(2000);
    }
    fixCheck = new QCheckBox(this);
    layout->addWidget(labelX, 0, 0);
    layout->addWidget(pointsXEdit, 0, 1, 1, 2);
    layout->addWidget(labelY, 1, 0);
    layout->addWidget(pointsYEdit, 1, 1, 1, 2);
    layout->addWidget(labelFix, 2, 0);
    layout->addWidget(fixCheck, 2, 1, 1, 2);
    layout->addWidget(closeButton, 3, 1);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pointsXEdit, &QLineEdit::textChanged, this, &WaterfallGridDlg::lePointsXChanged);
    connect(pointsYEdit, &QLineEdit::textChanged, this, &WaterfallGridDlg::lePointsYChanged);
    connect(pointsXEdit, &QLineEdit::editingFinished, this, &WaterfallGridDlg::lePointsXReturn);
    connect(pointsYEdit, &QLineEdit::editingFinished, this, &WaterfallGridDlg::lePointsYReturn);
    connect(fixCheck, &QCheckBox::toggled, this, &WaterfallGridDlg::fixXyToggled);
}

// The edit emits textChanged while its value is being set; the flag must span that call, or the
// slots would send the count back out.
void WaterfallGridDlg::showQuietly(UnitEdit* edit, int points) {
    quiet = true;
    edit->setValue(points, false);
    quiet = false;
}

void WaterfallGridDlg::setPointsX(int points) {
    showQuietly(pointsXEdit, points);
}

void WaterfallGridDlg::setPointsY(int points) {
    showQuietly(pointsYEdit, points);
}

// Sends both displayed counts without waiting for an edit; a field that does not parse sends
// nothing.
void WaterfallGridDlg::init() {
    int points = 0;
    if (readCount(pointsXEdit->text(), &points)) emit pointsXChanged(points);
    if (readCount(pointsYEdit->text(), &points)) emit pointsYChanged(points);
}

void WaterfallGridDlg::close() {}

void WaterfallGridDlg::lePointsXChanged(QString str) {
    int points = 0;
    if (!quiet && readCount(str, &points)) emit pointsXChanged(points);
}

void WaterfallGridDlg::lePointsYChanged(QString str) {
    int points = 0;
    if (!quiet && readCount(str, &points)) emit pointsYChanged(points);
}

// Finishing an edit sends the count again even if the text is unchanged, so receivers must accept
// repeats.
void WaterfallGridDlg::lePointsXReturn() {
    lePointsXChanged(pointsXEdit->text());
}

void WaterfallGridDlg::lePointsYReturn() {
    lePointsYChanged(pointsYEdit->text());
}

void WaterfallGridDlg::fixXyToggled(bool on) {
    emit fixXyOn(on);
}

// The gauge only borrows the pointer and reads it at each paint, so a non-null waterfall must
// outlive it.
ColorGauge::ColorGauge(QWidget* parent, const Waterfall* waterfall)
    : QWidget(parent), waterfall(waterfall) {}

void ColorGauge::paintEvent(QPaintEvent* /*event*/) {
    if (!waterfall) return;
    int n = 0;
    const QColor* colors = waterfall->getColorList(&n);
    const int h = height() - 1;
    if (n <= 1 || h <= 0 || !colors) return;
    QPainter painter(this);
    for (int i = 0; i <= h; ++i) {
        // The top row gets the last colour, the bottom row the first: with n = 256 and h = 100,
        // rows 0, 50 and 100 take entries 255, 127 and 0. The 64-bit product cannot overflow, and
        // the check above rules out h = 0 as divisor.
        painter.setPen(colors[int64_t(n - 1) * (h - i) / h]);
        painter.drawLine(0, i, width() - 1, i);
    }
}

GaugeLabel::GaugeLabel(QWidget* parent) : QWidget(parent) {}

void GaugeLabel::paintEvent(QPaintEvent* /*event*/) {
    const int w = width() - 1, h = height() - 1;
    if (w == 0 || h == 0) return;
    QPainter painter(this);
    painter.drawLine(0, 0, 0, h);
    painter.drawLine(w, 0, w, h);
    painter.drawLine(0, h / 2, w, h / 2);
}
