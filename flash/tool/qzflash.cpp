#include "flash/tool/qzflash.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <memory>

#include "base/error.h"
#include "base/trace.h"
#include "base/xmldoc.h"
#include "devlink/qzc.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashdevice.h"
#include "flash/tool/modal.h"
#include "util/docnode.h"

namespace {

QString _programFolder;

constexpr int kMaxExitPasses = 100;
constexpr int kPassMs = 50;

}  // namespace

void QzFlash::setProgramFolder(const QString& folder) {
    _programFolder = folder;
}

QString QzFlash::programFolder() {
    return _programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : _programFolder;
}

bool QzFlash::findWord(const QString& text, const QString& word) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(word);
}

QzFlash::QzFlash(const FlashOptions& options, QWidget* parent)
    : QDialog(parent), _options(options) {
    const QString message = loadProductSpec();
    if (!message.isEmpty()) {
        _errorMessage = message;
        emit error();
    }
}

QzFlash::~QzFlash() {
    devDisconnect();
}

QString QzFlash::loadProductSpec() {
    const QString folder = programFolder();
    QDir dir(folder);
    const QStringList patterns = tr("*.qdx").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList found = dir.entryList(patterns, QDir::Files);
    // Installed, the folder is the program's own, which a user does not know offhand.
    const QString where = QDir::toNativeSeparators(folder);
    if (found.isEmpty())
        return QStringLiteral("No Product Spec file (*.qdx) found in %1.").arg(where);
    if (found.size() > 1)
        return QStringLiteral("More than one Product Spec file (*.qdx) found in %1.").arg(where);
    const QString path = folder + QLatin1Char('/') + found.first();

    XmlDoc doc;
    try {
        doc.readFile(QFile::encodeName(path).toStdString());
    } catch (const Error& e) {
        return QString::fromStdString(e.toString());
    }
    const DocNode* root = asDocNode(doc.getChild());
    if (!root || root->name != "Productspec")
        return path + QStringLiteral(" is not a valid product spec.");

    if (const XmlDocNode* c = root->findNode("Controller")) {
        const DocNode* controller = asDocNode(c);
        QString interfaces = controller->FindAttr(QStringLiteral("FlashIfc"), QString());
        if (interfaces.isEmpty())
            interfaces = controller->FindAttr(QStringLiteral("Interfaces"), QString());
        const struct {
            const char* word;
            int flag;
        } words[] = {{"Usb", 1}, {"Tcp", 2}, {"Digi", 4}, {"Usb3f", 8}, {"Usb3", 16}};
        for (const auto& w : words)
            if (findWord(interfaces, QLatin1String(w.word))) _transportFlags |= w.flag;
        if (_options.findSimulated) _transportFlags |= QZC_PRESENCE_SIMULATOR;
    }

    try {
        _firmwareSet.readFromQdx(root, folder + QStringLiteral("/firmware/"));
    } catch (const Error& e) {
        return QString::fromStdString(e.toString());
    }
    if (_firmwareSet.getFirmwareList(_hwType, _hwRevision).isEmpty())
        return path + QStringLiteral(": No firmware files found.");
    return QString();
}

const QList<FirmwareFile>& QzFlash::getFirmwareFileList() {
    return _firmwareSet.getFirmwareList(_hwType, _hwRevision);
}

QList<FirmwareSet::ExpSpec>& QzFlash::getExpansionsList() {
    return _firmwareSet.getExpansionList();
}

void QzFlash::searchAndConnectDevices() {
    if ((_transportFlags & QZC_PRESENCE_FX3) && _options.flashFx3) flashFx3Firmware();
    const QList<Controller*> controllers =
        Controller::discoverControllers(this, _transportFlags | QZC_PRESENCE_USB);
    _active = !controllers.isEmpty();
    for (int k = 0; k < controllers.size(); ++k) {
        auto* device = new FlashDevice(this, controllers[k], _firmwareSet, _options);
        device->setMaskedBit(k);
        connect(device, &FlashDevice::versionOptionsChanged, this, &QzFlash::versionOptionsChanged);
        const bool rejected = !device->getHwTypeMatch() ||
                              (_hwType != 0 && _hwType != device->getHwType()) ||
                              (_hwRevision != 0 && _hwRevision != device->getHwRev());
        if (rejected) {
            // Another product's controller is left out silently; one whose link
            // failed is a device that was not flashed.
            if (unattended() && device->getStatusCode() != 0)
                reportFailure(
                    QStringLiteral("Device %1: %2")
                        .arg(device->getSerialNumber(), device->getStatusMessages().value(0)));
            device->disconnectDevice();
            device->deleteLater();
            continue;
        }
        _hwType = device->getHwType();
        _hwRevision = device->getHwRev();
        _devices.append(device);
        connect(device, &FlashDevice::statusChange, this, &QzFlash::onStateChange);
    }
    for (FlashDevice* device : _devices) {
        _firmwareSet.disableByCapabilities(device->getFirmwareCap());
        if (!_options.ignoreLocks) _firmwareSet.disableByLocks(device->getFirmwareLocks());
    }
    // Devices that finished their inquiry inside their constructors reported
    // before anyone listened.
    onStateChange();
}

void QzFlash::flashFx3Firmware() {
    QCoreApplication::processEvents();
    const QString serial = QStringLiteral("Korvane SN unknown");
    if (unattended()) {
        // Nobody to ask: the chip gets the serial number the dialog offers.
        const int r = QZC_programUsbChip(serial.toLatin1().constData());
        if (r != 0)
            reportFailure(
                QStringLiteral("- Firmware upload to FX3 failed, return code %1. -").arg(r));
        return;
    }
    auto* dialog = new QDialog(nullptr);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(20, 10, 20, 10);
    auto* edit = new QLineEdit(serial, dialog);
    grid->addWidget(new QLabel(QStringLiteral("Serial number:"), dialog), 0, 0);
    grid->addWidget(edit, 0, 1);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 0, 1, 3);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const bool accepted = flashExecDialog(dialog) == QDialog::Accepted;
    const QByteArray entered = edit->text().toLatin1();
    dialog->deleteLater();
    // Cancel means cancel: the chip keeps what it has.
    if (!accepted) return;
    const int r = QZC_programUsbChip(entered.constData());
    if (r != 0)
        traceError(
            false, "%s",
            qPrintable(
                QStringLiteral("- Firmware upload to FX3 failed, return code %1. -").arg(r)));
}

void QzFlash::flash(QBitArray selection, QBitArray deviceMask, bool force) {
    // Newer files are counted per position in the variant's list; the selection
    // is by mask bit.
    QBitArray regression(selection.size());
    const QList<FirmwareFile>& files = getFirmwareFileList();
    for (FlashDevice* device : _devices) {
        const QBitArray newer = device->getNewerFiles();
        for (int i = 0; i < newer.size() && i < files.size(); ++i) {
            if (!newer.testBit(i)) continue;
            const int bit = files[i].getMaskedBit();
            if (bit >= regression.size()) regression.resize(bit + 1);
            regression.setBit(bit);
        }
    }
    if (!force && (regression & selection).count(true) > 0) {
        const QMessageBox::StandardButton answer = flashQuestion(
            this, QStringLiteral("Regression detected"),
            QStringLiteral("More recent file version found in the device.\nReally downgrade?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
    }
    for (FlashDevice* device : _devices) {
        const int bit = device->getMaskedBit();
        if (bit >= 0 && bit < deviceMask.size() && deviceMask.testBit(bit))
            device->flash(selection);
    }
}

bool QzFlash::isReadyToFlash(bool starting, bool deselectUpToDate) {
    if (!starting) return false;
    const QList<FirmwareFile>& files = getFirmwareFileList();
    const bool twoStep = (getVersionOptions() & TwoStepUpgrade) != 0;
    _autoFiles = QBitArray(_firmwareSet.fileCount);
    _autoDevices = QBitArray(_devices.size());
    bool anyIdle = false;
    for (FlashDevice* device : _devices) {
        if (device->getStatus() != FlashDevice::StatusReady) continue;
        anyIdle = true;
        const int bit = device->getMaskedBit();
        if (bit >= _autoDevices.size()) _autoDevices.resize(bit + 1);
        if (bit >= 0) _autoDevices.setBit(bit);
    }
    auto take = [this](const FirmwareFile& f) {
        const int bit = f.getMaskedBit();
        if (bit >= _autoFiles.size()) _autoFiles.resize(bit + 1);
        _autoFiles.setBit(bit);
    };
    for (int i = 0; i < files.size(); ++i) {
        const FirmwareFile& f = files[i];
        if (!f.enabled || !f.loaded) continue;
        if (twoStep && f.fileType != FirmwareFile::DspFile) continue;
        bool skip = false;
        for (FlashDevice* device : _devices) {
            // Never a downgrade; with option d not what the device already holds.
            if (device->getNewerFiles().size() > i && device->getNewerFiles().testBit(i))
                skip = true;
            if (deselectUpToDate && device->getEqualFiles().size() > i &&
                device->getEqualFiles().testBit(i))
                skip = true;
        }
        if (!skip) take(f);
    }
    if (!twoStep)
        for (const FirmwareSet::ExpSpec& e : _firmwareSet.getExpansionList())
            for (const FirmwareFile& f : e.files)
                if (f.enabled && f.loaded) take(f);
    return anyIdle && _autoFiles.count(true) > 0;
}

bool QzFlash::isIdle() const {
    for (FlashDevice* device : _devices)
        if (device->getStatus() != FlashDevice::StatusReady) return false;
    return true;
}

bool QzFlash::anyBusy() const {
    for (FlashDevice* device : _devices)
        if (device->getStatus() == FlashDevice::StatusProgramming ||
            device->getStatus() == FlashDevice::StatusFlashing)
            return true;
    return false;
}

int QzFlash::getVersionOptions() const {
    int options = 0;
    for (FlashDevice* device : _devices) options |= device->getVersionOptions();
    return options;
}

int QzFlash::getLowestCapability() const {
    if (_devices.isEmpty()) return -1;
    int caps = -1;
    for (FlashDevice* device : _devices) caps &= device->getFirmwareCap();
    return caps;
}

void QzFlash::onStateChange() {
    bool allIdentified = true, noneBusy = true, anyFlashing = false;
    for (FlashDevice* device : _devices) {
        const int s = device->getStatus();
        if (s <= FlashDevice::StatusInquiring) allIdentified = false;
        if (s == FlashDevice::StatusProgramming || s == FlashDevice::StatusFlashing)
            noneBusy = false;
        if (s == FlashDevice::StatusFlashing) anyFlashing = true;
    }
    emit flashing(anyFlashing);
    const bool deselect = _options.deselectUpToDate != 0;
    switch (_autoFlashState) {
        case 0:
            if (!_options.flashAndClose) {
                if (allIdentified) _autoFlashState = 2;
                isReadyToFlash(allIdentified, deselect);
            } else if (allIdentified) {
                _autoFlashState = 1;
                if (!isReadyToFlash(true, deselect)) {
                    _autoFlashState = 2;
                    exitWhenIdle();
                    return;
                }
                flash(_autoFiles, _autoDevices, true);
            } else {
                isReadyToFlash(false, deselect);
            }
            break;
        case 1:
            isReadyToFlash(false, deselect);
            if (noneBusy) {
                _autoFlashState = 2;
                exitWhenIdle();
            }
            break;
        default:
            isReadyToFlash(false, deselect);
            break;
    }
}

void QzFlash::exitWhenIdle() {
    QTimer::singleShot(kPassMs, this, [this] {
        // A device that went on to its write-back meanwhile is waited for.
        if (anyBusy()) {
            exitWhenIdle();
            return;
        }
        endAutoFlash();
        exit();
    });
}

void QzFlash::endAutoFlash() {
    // A file the product names but that could not be read was left out; an
    // optional one may be missing.
    auto reportUnread = [this](const QList<FirmwareFile>& files) {
        for (const FirmwareFile& f : files)
            if (!f.loaded && f.enabled && !f.optional)
                reportFailure(QDir::cleanPath(f.folder + f.fileName) + QStringLiteral(": ") +
                              FlashDevice::codeText(103));
    };
    reportUnread(getFirmwareFileList());
    for (const FirmwareSet::ExpSpec& e : _firmwareSet.getExpansionList()) reportUnread(e.files);
    if (_devices.isEmpty()) reportFailure(QStringLiteral("No devices found."));
    for (FlashDevice* device : _devices) {
        if (device->getStatus() == FlashDevice::StatusReady && device->getStatusCode() == 0)
            continue;
        const QStringList& messages = device->getStatusMessages();
        QString text = messages.value(0);
        if (text.isEmpty()) text = FlashDevice::codeText(device->getStatusCode());
        if (text.isEmpty()) text = FlashDevice::codeText(FlashDevice::CodeUnknown);
        // The link's address, without its markup.
        const QString link = QTextDocumentFragment::fromHtml(messages.value(1)).toPlainText();
        if (!link.isEmpty()) text += QLatin1Char(' ') + link;
        reportFailure(QStringLiteral("Device %1: %2").arg(device->getSerialNumber(), text));
    }
    emit autoFlashEnded(_failures == 0);
}

void QzFlash::reportFailure(const QString& text) {
    ++_failures;
    flashReport(text);
}

void QzFlash::devDisconnect() {
    _active = false;
    for (FlashDevice* device : _devices) {
        device->disconnectDevice();
        // A device held in its error status keeps its link; it goes now too.
        if (device->getStatus() == FlashDevice::StatusError && device->controller()->getConnected())
            device->controller()->connect(false);
    }
}

bool QzFlash::exit() {
    if (_exitPasses == 0) devDisconnect();
    bool finished = true;
    for (FlashDevice* device : _devices)
        if (!device->getFinished()) finished = false;
    ++_exitPasses;
    if (finished || _exitPasses >= kMaxExitPasses) {
        close();
        deleteLater();
        return true;
    }
    QTimer::singleShot(kPassMs, this, &QzFlash::exit);
    return false;
}
