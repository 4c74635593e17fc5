/*
 * Builds the buttons in a row or column and links their group to the control in both directions: a
 * click goes through activated() to setSlot(), a server value comes from ackd to srvVal(). The two
 * paths cannot chase each other, because QButtonGroup emits idClicked for a click and not for
 * setChecked().
 */
#include "client/controls/radio.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

#include "util/qthelpers.h"

Radio::Radio(QString caption, Qt::Orientation orientation, const QString& choices, bool flat,
             QWidget* parent)
    : Control(parent, QString()) {
    widget = flat ? new QWidget(parent) : new QGroupBox(caption, parent);
    auto* layout = new QBoxLayout(
        orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, widget);
    qth_setLayoutParams(layout, 0, 0);
    group = new QButtonGroup(widget);
    group->setExclusive(true);
    // The ids follow the split order, and empty parts count: "a::b" gives ids 0, 1 and 2, the
    // middle button without text.
    int id = 0;
    for (const QString& part : choices.split(QLatin1Char(':'))) {
        auto* b = new QRadioButton(part, widget);
        b->setCheckable(true);
        layout->addWidget(b, 0);
        group->addButton(b, id++);
    }
    connect(group, &QButtonGroup::idClicked, this, &Radio::activated);
    connect(this, &Control::ackd, this, &Radio::srvVal);
}

void Radio::activated(int id) {
    setSlot(id);
}

void Radio::srvVal(int v) {
    if (QAbstractButton* b = group->button(v)) {
        b->setChecked(true);
        return;
    }
    // A value that names no button leaves none checked rather than keeping a stale
    // choice on screen; an exclusive group will not uncheck its last button itself.
    if (QAbstractButton* checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}
