#include "client/core/standins.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ChannelSupervisor* ChannelSupervisor::initialize(int channels, const QMap<int, DataGroup>&,
                                                 VString*, QObject* parent) {
    auto* s = new ChannelSupervisor(parent);
    s->channels = channels;
    return s;
}

ChannelWidget::ChannelWidget(int channels, const QMap<int, DataGroup>& groups, VString*,
                             ChannelSupervisor*, QWidget* parent)
    : QWidget(parent), groups(groups), text(new QLabel(this)), channels(channels) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &ChannelWidget::quit);
    updateNames();
}

void ChannelWidget::makeConnections(QObject*, bool, const QString&, const QString&, const QString&,
                                    const QString&) {}

void ChannelWidget::updateNames() {
    QStringList lines;
    lines << QStringLiteral("Data channels: %1").arg(channels);
    for (const DataGroup& g : groups)
        if (!g.suppressed)
            lines << QStringLiteral("Data group %1: %2")
                         .arg(g.id)
                         .arg(g.shownName.isEmpty() ? g.name : g.shownName);
    text->setText(lines.join(QLatin1Char('\n')));
}

void ChannelWidget::highlightTabByDGroup(int) {}

void ChannelWidget::highlightTabByChannel(int) {}

PresetWidget::PresetWidget(QWidget* parent, ChannelWidget*, const QMap<int, DataGroup>&)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No snapshot presets."), this));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &PresetWidget::quit);
}

MiniFlasher::MiniFlasher(QWidget* parent) : Control(parent, QString()) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(new QLabel(QStringLiteral("No firmware files to check."), w));
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &MiniFlasher::closeRequest);
    widget = w;
}

QString MiniFlasher::readFirmwareFiles(const DocNode*, const QString&) {
    return QString();
}

MsgBox::MsgBox(QWidget* parent)
    : Control(parent, QStringLiteral("MsgBox")), list(new QListWidget(parent)) {
    widget = list;
    connect(this, &Control::ackd, this, &MsgBox::onCode);
    connect(this, &Control::ackdx, this, &MsgBox::onParameter);
}

int MsgBox::count() const {
    return list->count();
}

QString MsgBox::line(int row) const {
    QListWidgetItem* item = list->item(row);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void MsgBox::addMessage(QString text, int, bool force) {
    auto* item = new QListWidgetItem(QStringLiteral("%1  %2").arg(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text));
    item->setData(Qt::UserRole, text);
    list->insertItem(0, item);
    // The newest 1000 lines are kept.
    while (list->count() > 1000) delete list->takeItem(list->count() - 1);
    emit newMessage(text);
    emit requestDisplay(force);
}

void MsgBox::clear() {
    list->clear();
}

void MsgBox::onParameter(const QString& name, int value, int) {
    if (name == QLatin1String("Parameter")) parameter = value;
}

void MsgBox::onCode(int code) {
    QString text = QStringLiteral("Message %1 of the application server").arg(code);
    if (parameter >= 0) text += QStringLiteral(" (%1)").arg(parameter);
    parameter = -1;
    addMessage(text, code, false);
}

MsgDialog::MsgDialog(QWidget* parent)
    : QDialog(parent),
      box(new MsgBox(this)),
      popupBox(new QCheckBox(QStringLiteral("Popup on new Message"), this)) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box->widget);
    auto* row = new QHBoxLayout;
    row->addWidget(popupBox);
    row->addStretch(1);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    row->addWidget(clear);
    row->addWidget(close);
    layout->addLayout(row);
    resize(420, 240);
    connect(clear, &QPushButton::clicked, box, &MsgBox::clear);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(box, &MsgBox::newMessage, this, &MsgDialog::newMessage);
    connect(box, &MsgBox::requestDisplay, this, &MsgDialog::display);
}

void MsgDialog::setPopup(bool on) {
    popupBox->setChecked(on);
}

bool MsgDialog::getPopup() const {
    return popupBox->isChecked();
}

void MsgDialog::display(bool force) {
    if (force || popupBox->isChecked()) {
        show();
        raise();
    }
}
