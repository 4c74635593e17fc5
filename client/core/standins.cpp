/*
 * Builds a plain panel with one notice and a Close button; the click is merely passed on as
 * closeRequest, so whoever listens to that signal has to do the closing.
 */
#include "client/core/standins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
