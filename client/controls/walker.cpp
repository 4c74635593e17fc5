#include "client/controls/walker.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "util/led.h"
#include "util/qthelpers.h"

namespace {

struct KeyRow {
    const char* label;
    int plus;
    int minus;
};

const KeyRow kKeys[Walker::kMaxRows] = {
    {"Right/Left", Qt::Key_Right, Qt::Key_Left},
    {"Up/Down", Qt::Key_Up, Qt::Key_Down},
    {"PgUp/PgDn", Qt::Key_PageUp, Qt::Key_PageDown},
    {"Pos1/End", Qt::Key_Home, Qt::Key_End},
};

}  // namespace

Walker::Walker(QString, QWidget* parent, int count)
    : Control(parent, QString()), rowCount(count <= kMaxRows ? count : kMaxRows) {
    auto* container = new QWidget(parent);
    container->setFocusPolicy(Qt::WheelFocus);
    widget = container;
    container->installEventFilter(this);
    // The builder adds the "Connect" names after construction.
    QTimer::singleShot(0, this, &Walker::initialize);
}

void Walker::initialize() {
    if (initialized) return;
    initialized = true;
    const QStringList names = getConnections();
    for (int k = 0; k < names.size(); k += 2) targets << names[k].left(names[k].size() - 1);

    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 3, 5);
    int row = 0;
    for (; row < rowCount; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(kKeys[row].label), widget), row, 0);
        auto* choice = new QComboBox(widget);
        choice->addItems(targets);
        grid->addWidget(choice, row, 1);
        choices.append(choice);
    }
    grid->addWidget(new QLabel(QStringLiteral("Focus"), widget), row, 0);
    led = new Led(widget);
    led->setColor(Led::off);
    grid->addWidget(led, row, 1);
    grid->setRowStretch(row + 1, 1000);
}

QString Walker::getText() const {
    return choices.isEmpty() ? QString() : choices.first()->currentText();
}

QString Walker::getDisplayedValue() const {
    return getText();
}

bool Walker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget) return Control::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            for (int row = 0; row < choices.size(); ++row) {
                const QString target = choices[row]->currentText();
                if (key == kKeys[row].plus) setSlot(target + QLatin1Char('+'), 1);
                if (key == kKeys[row].minus) setSlot(target + QLatin1Char('-'), 1);
            }
            return true;
        }
        case QEvent::FocusIn:
            if (led) led->setColor(Led::green);
            return true;
        case QEvent::FocusOut:
            if (led) led->setColor(Led::off);
            return true;
        default:
            return false;
    }
}
