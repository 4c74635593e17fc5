#include "flash/tool/devicelistgui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "flash/tool/flashdevice.h"
#include "flash/tool/images.h"
#include "flash/tool/statuspages.h"

bool DeviceGui::_blinkOn = false;

DeviceGui::StatusWidget::StatusWidget(QWidget* parent)
    : QWidget(parent),
      _bar(new QProgressBar(this)),
      _status(new QLabel(this)),
      _link(new QLabel(this)) {
    auto* grid = new QGridLayout(this);
    _bar->setRange(0, 1000);
    _bar->hide();
    _status->setToolTip(QStringLiteral("Device status"));
    _link->setToolTip(QStringLiteral("Support link"));
    _link->setTextFormat(Qt::RichText);
    _link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    _link->setOpenExternalLinks(true);
    _link->hide();
    grid->addWidget(_status, 0, 1, Qt::AlignCenter);
    grid->addWidget(_bar, 1, 0, 1, 2, Qt::AlignCenter);
    grid->addWidget(_link, 2, 0, 1, 2, Qt::AlignCenter);
}

void DeviceGui::StatusWidget::setStatusMessage(const QString& text) {
    _status->setText(text);
    _status->setVisible(!text.isEmpty());
}

void DeviceGui::StatusWidget::setLink(const QString& text) {
    _link->setText(text);
    _link->setVisible(!text.isEmpty());
}

void DeviceGui::StatusWidget::setProgress(int value) {
    _bar->setValue(value);
}

void DeviceGui::StatusWidget::setMaximum(int value) {
    _bar->setMaximum(value);
}

void DeviceGui::StatusWidget::showProgress(bool show) {
    _bar->setVisible(show);
}

DeviceGui::DeviceGui(const FlashDevice& device, const QList<FirmwareFile>& files, QWidget* parent)
    : QObject(parent), _device(device) {
    _comparator = new FirmwareComparator(device, files, this);
    _statusWidget = new StatusWidget(parent);
    _identification = new QLabel(device.getSerialNumber(), parent);
    _hardware = new QLabel(device.getHwId(), parent);
    _firmwareStatus = new QLabel(parent);
    _include = new QCheckBox(parent);
    _led = new QLabel(parent);
    showLed(false);
    _statusWidget->setMaximum(1000);
    _statusWidget->showProgress(false);
    connect(_comparator, &FirmwareComparator::infoChanged, this, &DeviceGui::onInfoChanged);
    connect(_include, &QCheckBox::stateChanged, this, [this](int) { emit includeChanged(); });
    connect(&device, &FlashDevice::statusChange, this, &DeviceGui::onStatusChanged);
    connect(&device, &FlashDevice::progress, this, &DeviceGui::showProgress);
    _firmwareStatus->setToolTip(QStringLiteral("Firmware status"));
    _identification->setToolTip(QStringLiteral("Device identification"));
    FirmwareComparator::setAgeRelText(_comparator->getOverallRelation(), QString(),
                                      _firmwareStatus);
    onStatusChanged();
    emit includeChanged();
}

DeviceGui::~DeviceGui() {
    for (int c = 0; c <= 5; ++c) delete getWidget(c);
}

QWidget* DeviceGui::getWidget(int column) const {
    switch (column) {
        case 0:
            return _include;
        case 1:
            return _identification;
        case 2:
            return _hardware;
        case 3:
            return _firmwareStatus;
        case 4:
            return _led;
        case 5:
            return _statusWidget;
        default:
            return nullptr;
    }
}

QBitArray DeviceGui::mask() const {
    return isIncluded() ? _device.getMask() : QBitArray();
}

bool DeviceGui::isIncluded() const {
    return _include->isChecked();
}

QString DeviceGui::getLabel() const {
    return _identification->text();
}

void DeviceGui::onInfoChanged() {
    FirmwareComparator::setAgeRelText(_comparator->getOverallRelation(), QString(),
                                      _firmwareStatus);
    emit includeChanged();
}

void DeviceGui::onStatusChanged() {
    const QStringList& messages = _device.getStatusMessages();
    _statusWidget->setStatusMessage(messages.value(0));
    _statusWidget->setLink(messages.value(1));
}

int DeviceGui::progressValue(int progress, int expansions, int currentExpansion, int files,
                             int currentFile, bool* show) {
    *show = false;
    // Without files to flash there is nothing to show a share of.
    if (files <= 0) return -1;
    const long long total = 140LL * files;
    long long s = progress == 0 ? 15 : progress + 40;
    if (expansions >= 2)
        s = static_cast<long long>((static_cast<double>(s) + currentExpansion * 140.0) /
                                   expansions);
    const long long done = s + 140LL * currentFile;
    *show = done != 0;
    return static_cast<int>(done * 1000 / total);
}

void DeviceGui::showProgress(int progress) {
    bool show = false;
    const int value =
        progressValue(progress, _device.getNumExpansions(), _device.getCurrentExpansion(),
                      _device.getNumberOfFilesToFlash(), _device.getNumberOfCurrentFile(), &show);
    if (value < 0) return;
    _statusWidget->setProgress(value);
    if (show) _statusWidget->showProgress(true);
}

void DeviceGui::showLed(bool on) {
    _ledOn = on;
    _led->setPixmap(QPixmap(on ? ledGreenXpm : ledGreyXpm));
}

void DeviceGui::toggleLed() {
    if (isIncluded()) showLed(_blinkOn);
}

DeviceListGui::DeviceListGui(QWidget* parent)
    : QObject(parent),
      _box(new QGroupBox(parent)),
      _inner(new QWidget(_box)),
      _grid(new QGridLayout(_inner)),
      _placeholder(new QLabel(QStringLiteral("searching..."), _inner)),
      _blinkTimer(new QTimer) {
    _grid->addWidget(_placeholder, 0, 0);
    auto* boxGrid = new QGridLayout(_box);
    boxGrid->addWidget(_inner, 0, 0);
    _blinkTimer->setInterval(300);
    connect(_blinkTimer, &QTimer::timeout, this, &DeviceListGui::blink);
}

DeviceListGui::~DeviceListGui() {
    delete _blinkTimer;
    qDeleteAll(_rows);
}

void DeviceListGui::setDeviceBoxTitle(const QString& title) {
    _box->setTitle(title);
}

void DeviceListGui::setDeviceBoxFlat(bool flat) {
    _box->setFlat(flat);
}

void DeviceListGui::setDeviceList(const QList<FlashDevice*>& devices,
                                  const QList<FirmwareFile>& files) {
    qDeleteAll(_rows);
    _rows.clear();
    for (int k = 0; k < devices.size(); ++k) {
        auto* row = new DeviceGui(*devices[k], files, _inner);
        _rows.append(row);
        for (int c = 0; c <= 5; ++c)
            if (QWidget* w = row->getWidget(c)) _grid->addWidget(w, k + 1, c);
        connect(row, &DeviceGui::includeChanged, this, &DeviceListGui::includesChanged);
    }
    if (devices.isEmpty())
        _placeholder->setText(QStringLiteral("No devices found..."));
    else
        _placeholder->hide();
}

QBitArray DeviceListGui::getMask() const {
    QBitArray mask(_rows.size());
    for (DeviceGui* row : _rows) mask |= row->mask();
    return mask;
}

int DeviceListGui::numberOfCheckedDevices() const {
    int n = 0;
    for (DeviceGui* row : _rows)
        if (row->isIncluded()) ++n;
    return n;
}

void DeviceListGui::flash(bool on) {
    if (on) {
        if (!_blinkTimer->isActive()) _blinkTimer->start();
    } else {
        _blinkTimer->stop();
    }
}

bool DeviceListGui::blinking() const {
    return _blinkTimer->isActive();
}

void DeviceListGui::blink() {
    // One phase per tick, grey first: every checked row shows the same image.
    DeviceGui::setBlinkPhase(_ticks++ % 2 == 1);
    for (DeviceGui* row : _rows) row->toggleLed();
}
