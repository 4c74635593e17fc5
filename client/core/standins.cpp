#include "client/core/standins.h"

#include <QHBoxLayout>
#include <QLabel>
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
