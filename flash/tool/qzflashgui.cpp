#include "flash/tool/qzflashgui.h"

#include <QGridLayout>
#include <QGroupBox>

#include "flash/tool/devicelistgui.h"
#include "flash/tool/flashables.h"
#include "flash/tool/flashoptions.h"
#include "flash/tool/statuspages.h"

QzFlashGui::QzFlashGui(const FlashOptions& options, QWidget* parent)
    : QWidget(parent), _options(&options) {
    auto* grid = new QGridLayout(this);
    _devices = new DeviceListGui(this);
    _firmware = new FlashablesListGui(this);
    _status = new StatusInformation(_devices, _firmware, nullptr);
    _devices->getWidget()->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _firmware->getWidget()->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(_firmware->getWidget(), 0, 100, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    grid->addWidget(_devices->getWidget(), 1, 100, 1, 2, Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(_status, 0, 0, 2, 100);
    _status->show();
    connect(_firmware, &FlashablesListGui::includesChanged, this, &QzFlashGui::includesChanged);
    connect(_firmware, &FlashablesListGui::sizeChanged, this, &QzFlashGui::includesChanged);
    connect(_devices, &DeviceListGui::includesChanged, this, &QzFlashGui::includesChanged);
    connect(this, &QzFlashGui::includesChanged, _status, &StatusInformation::includesChanged);
    _status->hide();
    updateVisibility();
}

QzFlashGui::~QzFlashGui() {
    // The rows go before the status window that watches them.
    delete _devices;
    delete _firmware;
    _devices = nullptr;
    _firmware = nullptr;
}

void QzFlashGui::setDeviceBoxTitle(const QString& title) {
    _devices->setDeviceBoxTitle(title);
}
void QzFlashGui::setDeviceBoxFlat(bool flat) {
    _devices->setDeviceBoxFlat(flat);
}
int QzFlashGui::numberOfCheckedDevices() const {
    return _devices->numberOfCheckedDevices();
}
QBitArray QzFlashGui::getDeviceMask() const {
    return _devices->getMask();
}
void QzFlashGui::flash(bool on) {
    _devices->flash(on);
}
void QzFlashGui::setFlashablesBoxTitle(const QString& title) {
    _firmware->setFlashablesBoxTitle(title);
}
void QzFlashGui::setFlashablesBoxFlat(bool flat) {
    _firmware->setFlashablesBoxFlat(flat);
}
void QzFlashGui::setFirmwareFilesList(const QList<FirmwareFile>& files,
                                      const QzFlags<QzFlash::_VersionOption>& options) {
    _firmware->setFirmwareFilesList(files, options);
}
void QzFlashGui::setExpansionsList(const QList<FirmwareSet::ExpSpec>& expansions) {
    _firmware->setExpansionsList(expansions);
}
int QzFlashGui::numberOfCheckedFlashables() const {
    return _firmware->numberOfCheckedFlashables();
}
QBitArray QzFlashGui::getFlashablesMask() const {
    return _firmware->getMask();
}
void QzFlashGui::setVersionOptions(const QzFlags<QzFlash::_VersionOption>& options) {
    _firmware->setVersionOptions(options);
}

void QzFlashGui::setDeviceList(const QList<FlashDevice*>& devices,
                               const QList<FirmwareFile>& files) {
    _devices->setDeviceList(devices, files);
    _status->updateDeviceList();
}

void QzFlashGui::toggleStatusWindow() {
    showStatusWindow(!_status->isVisible());
}
void QzFlashGui::showStatusWindow(bool show) {
    _status->setVisible(show);
}
bool QzFlashGui::consoleStatusVisible() const {
    return _status->isVisible();
}

void QzFlashGui::updateVisibility() {
    _firmware->getWidget()->setVisible(_options->detailView != 0);
    const int w = std::max(_devices->getWidget()->width(), _firmware->getWidget()->width());
    if (_status->width() > w) _status->setMinimumWidth(w);
}
