#include "client/core/standins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DWizard::DWizard(QWidget* parent, quint64, ChannelWidget*, QDialog*, const QString&, bool)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Display Wizard"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No display compositions are available."), this));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString DWizard::getFilename(int* dataGroup) const {
    if (dataGroup) *dataGroup = -1;
    return QString();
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
