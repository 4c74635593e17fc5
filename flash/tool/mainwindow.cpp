#include "flash/tool/mainwindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "flash/tool/flashdevice.h"
#include "flash/tool/images/flashtool.xpm"
#include "flash/tool/modal.h"
#include "flash/tool/qzflash.h"
#include "flash/tool/qzflashgui.h"

MainWindow::MainWindow(const FlashOptions& options, QWidget* parent)
    : QDialog(parent), _options(options) {
    _app = new QzFlash(_options, this);
    _body = new QzFlashGui(_options, this);
    _flash = new QPushButton(QStringLiteral("Flash"), this);
    _close = new QPushButton(QStringLiteral("Close"), this);
    _grid = new QGridLayout(this);
    if (!_app->getErrorMessage().isEmpty()) onError();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    init();
}

MainWindow::~MainWindow() = default;

void MainWindow::init() {
    setWindowIcon(QIcon(QPixmap(flashtool_xpm)));
    populateLayout();
    _flash->setEnabled(false);
    makeToolTips();
    makeConnections();
    // After a fatal error the program is on its way out: no controller is touched.
    if (!_app || _exitRequests > 0) return;
    _app->searchAndConnectDevices();
    _body->setDeviceList(_app->getDevices(), _app->getFirmwareFileList());
    const QzFlags<QzFlash::_VersionOption> versionOptions(_app->getVersionOptions());
    _body->setFirmwareFilesList(_app->getFirmwareFileList(), versionOptions);
    // While a device asks for the two-step upgrade no expansion is offered.
    if (_app->getVersionOptions() == 0) _body->setExpansionsList(_app->getExpansionsList());
    updateVisibility();
}

void MainWindow::populateLayout() {
    _grid->addWidget(_body, 0, 0, 2, 2);
    _grid->addWidget(_flash, 2, 0, Qt::AlignCenter);
    _grid->addWidget(_close, 2, 1, Qt::AlignCenter);
    _body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _grid->setRowStretch(0, 10000);
    _grid->setRowStretch(2, 1);
}

void MainWindow::makeToolTips() {
    _close->setToolTip(QStringLiteral("Disconnect and exit program"));
    _flash->setToolTip(QStringLiteral("Flash selected file to the target device"));
}

void MainWindow::makeConnections() {
    connect(_flash, &QPushButton::clicked, this, &MainWindow::flash);
    connect(_close, &QPushButton::clicked, this, &MainWindow::exit);
    connect(_body, &QzFlashGui::includesChanged, this, &MainWindow::updateButtonStates);
    if (!_app) return;
    connect(_app, &QObject::destroyed, this, [this] {
        // Its end ends the program; nothing more is asked of it.
        _appGone = true;
        close();
    });
    connect(_app, &QzFlash::error, this, &MainWindow::onError);
    connect(_app, &QzFlash::autoFlashEnded, this, [this](bool ok) {
        if (!ok) _exitStatus = 1;
    });
    connect(_app, &QzFlash::flashing, this, &MainWindow::onFlashingChanged);
    connect(_app, &QzFlash::versionOptionsChanged, this, &MainWindow::onVersionOptionsChanged);
}

void MainWindow::updateButtonStates() {
    const bool enable = _app && _body->numberOfCheckedFlashables() > 0 && _app->active() &&
                        _body->numberOfCheckedDevices() > 0 && _app->isIdle();
    _flash->setEnabled(enable);
}

void MainWindow::flash() {
    if (!_app) return;
    const QBitArray files = _body->getFlashablesMask();
    const QBitArray devices = _body->getDeviceMask();
    _body->flash(true);
    _app->flash(files, devices, false);
    _flash->setEnabled(false);
}

void MainWindow::updateVisibility() {
    const bool alternative = _options.alternativeGui != 0;
    _body->setDeviceBoxTitle(alternative ? QString() : QStringLiteral("Devices to update"));
    _body->setFlashablesBoxTitle(alternative ? QString() : QStringLiteral("Found firmware"));
    _body->setDeviceBoxFlat(alternative);
    _body->setFlashablesBoxFlat(alternative);
    const bool buttons = !(_options.flashAndClose && alternative);
    _flash->setVisible(buttons);
    _close->setVisible(buttons);
    _body->updateVisibility();
    if (alternative)
        setWindowState(windowState() | Qt::WindowFullScreen);
    else
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    updateButtonStates();
    // A resize would take a full-screen window out of full screen.
    QTimer::singleShot(10, this, [this] {
        if (!isFullScreen()) adjustSize();
    });
}

void MainWindow::onFlashingChanged(bool flashing) {
    _body->flash(flashing);
    updateVisibility();
}

void MainWindow::onVersionOptionsChanged() {
    if (_app) _body->setVersionOptions(QzFlags<QzFlash::_VersionOption>(_app->getVersionOptions()));
}

void MainWindow::exit() {
    if (_app && !_app->isIdle()) {
        const QMessageBox::StandardButton answer = flashQuestion(
            this, QStringLiteral("flashtool - exit"),
            QStringLiteral("Do you really want to exit while flash process is active?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
    }
    if (_app && _app->exit()) close();
    ++_exitRequests;
}

void MainWindow::onError() {
    _exitStatus = 1;
    flashCritical(this, QStringLiteral("Fatal Error"), _app ? _app->getErrorMessage() : QString(),
                  _options.flashAndClose != 0);
    exit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (_exitRequests > 0 || _appGone) {
        event->accept();
        return;
    }
    event->ignore();
    exit();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() == Qt::ControlModifier;
    if (control && (event->key() == Qt::Key_F9 || event->key() == Qt::Key_F10 ||
                    event->key() == Qt::Key_F11)) {
        if (event->key() == Qt::Key_F9) {
            const uint8_t shown = _options.detailedVersion ? 0 : 1;
            _options.detailedVersion = shown;
            _options.detailView = shown;
        } else if (event->key() == Qt::Key_F10) {
            _options.alternativeGui = _options.alternativeGui ? 0 : 1;
        } else {
            _body->toggleStatusWindow();
        }
        event->ignore();
        QTimer::singleShot(10, this, &MainWindow::updateVisibility);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        exit();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    updateVisibility();
}
