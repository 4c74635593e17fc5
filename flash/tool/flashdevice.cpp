#include "flash/tool/flashdevice.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "base/algo.h"
#include "base/telegram.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashoptions.h"
#include "flash/tool/modal.h"
#include "util/firmwarefile.h"
#include "util/firmwareset.h"

namespace {

constexpr int kIdentLooks = 201;
constexpr int kIdentLookMs = 20;
// Texts are written as at most 32 words: 127 characters and the closing zero.
constexpr int kMaxTextChars = 127;

int _answerTimeoutMs = 60000;
// The instructions of the two-step update are shown once per program run.
bool _firstTwoStepNotice = true;

#define FLASH_SUPPORT_URL "https://support.korvane.example/tolvo/firmware-update"
const char kSupportUrl[] = FLASH_SUPPORT_URL;
const char kSupportLink[] = "<a href=\"" FLASH_SUPPORT_URL "\">" FLASH_SUPPORT_URL "</a>";

}  // namespace

void FlashDevice::setAnswerTimeout(int ms) {
    _answerTimeoutMs = ms;
}

QString FlashDevice::codeText(int code) {
    switch (code) {
        case -1:
            return QStringLiteral("Unspecified error");
        case 0:
            return QString();
        case 1:
            return QStringLiteral("Communication timeout");
        case 2:
            return QStringLiteral("No connection was established");
        case 3:
            return QStringLiteral("Error accessing the USB driver");
        case 4:
            return QStringLiteral("A boot telegram has been ignored by the device");
        case 7:
            return QStringLiteral("Can't connect device because already in use");
        case 8:
            return QStringLiteral("Unknown error");
        case 9:
            return QStringLiteral("Invalid device number used in call");
        case 10:
            return QStringLiteral("Can't identify telegrams in the data stream");
        case 101:
            return QStringLiteral("No Device Found");
        case 102:
            return QStringLiteral("Already Connected");
        case 103:
            return QStringLiteral("Can't open file");
        case 104:
            return QStringLiteral("File is empty");
        case 105:
            return QStringLiteral("File doesn't have the correct size");
        case 106:
            return QStringLiteral("Did not receive expected response");
        case 107:
            return QString();
        case 108:
            return QStringLiteral("Controller didn't accept file");
        case 109:
            return QStringLiteral("Wrong device type");
        case 110:
            return QString();
        case 113:
            return QStringLiteral(
                "Flash successful but incomplete;\nplease switch device off/on and run program "
                "again.");
        default:
            return QStringLiteral("Unspecific error");
    }
}

FlashDevice::FlashDevice(QObject* parent, Controller* controller, FirmwareSet& set,
                         const FlashOptions& options)
    : QObject(parent),
      _set(&set),
      _controller(controller),
      _options(&options),
      _answerTimer(new QTimer(this)) {
    _answerTimer->setSingleShot(true);
    QObject::connect(_answerTimer, &QTimer::timeout, this, [this] { onError(CodeNoAnswer); });
    QObject::connect(controller, &Controller::received, this, &FlashDevice::onReceive);
    QObject::connect(controller, &Controller::notifyError, this, &FlashDevice::onError);
    QObject::connect(controller, &Controller::notifyReady, this, &FlashDevice::onReady);

    if (!controller->getConnected()) {
        controller->connect(true);
        QThread::msleep(30);
    }
    showStatus(StatusConnecting, 0, QString(), QString());

    auto identified = [controller] {
        const int type = controller->getHwType();
        return controller->getConnected() && controller->getReady() && (type > 0 || type == -2);
    };
    for (int i = 0; i < kIdentLooks; ++i) {
        if (identified() || controller->getError() != 0) break;
        QThread::msleep(kIdentLookMs);
    }

    bool isIdentified = false;
    bool variantRefused = false;
    if (!identified() || controller->getError() != 0) {
        if (_status != StatusError) {
            disconnectDevice();
            showStatus(StatusOffline, CodeUnknown, QString(), QString());
        }
    } else {
        _hwType = controller->getHwType();
        _hwRevision = controller->getHwRevision();
        _flasherBox = _hwType == FlasherBoxType;
        const int variant = setHardwareFlasherOptions();
        if (variant >= 0 || variant == VariantNotChosen) {
            _hwTypeMatch = true;
            variantRefused = variant == VariantNotChosen;
        } else {
            bool listed = false;
            for (const FirmwareSet::HwSpec& spec : _set->getHwTypesList(nullptr))
                if (spec.hwType == _hwType) listed = true;
            _hwTypeMatch = listed || _hwType < 0 || _flasherBox || _options->ignoreProductCode;
        }
        showStatus(StatusReady, 0, QString(), QString());
        isIdentified = true;
    }

    _properties.resize(variantFiles().size());

    if (variantRefused) {
        // Kept in the list in its error status, so that the run ends as failed.
        showStatus(StatusError, 0, variantQuestion(), QString());
    } else if (_hwTypeMatch) {
        prepareDevice();
        if (inquire()) return;
        const QString products = checkFileProducts();
        const QString versions = checkFileVersions();
        const QString text = products.isEmpty() ? versions : products;
        if (text.isEmpty()) {
            showStatus(StatusReady, 0, QStringLiteral("Device ready"), QString());
        } else {
            const int bar = text.indexOf(QLatin1Char('|'));
            showStatus(StatusError, 0, bar < 0 ? text : text.left(bar),
                       bar < 0 ? QString() : text.mid(bar + 1));
        }
    } else if (isIdentified) {
        disconnectDevice();
        showStatus(
            StatusOffline, 0,
            QStringLiteral("Wrong device type (%1)").arg(static_cast<unsigned>(_hwType), 0, 16),
            QString());
    }
}

FlashDevice::~FlashDevice() = default;

QList<FirmwareFile>& FlashDevice::variantFiles() const {
    return _set->getFirmwareList(_hwType, _hwRevision);
}

QString FlashDevice::getSerialNumber() const {
    return QString::fromStdString(
        algoRenderSerial(static_cast<unsigned>(_controller->getSerialNo())));
}

QString FlashDevice::getHwId() const {
    return QString::number(_controller->getHwId());
}

int FlashDevice::getFirmwareCap() const {
    return _controller->getCapabilityFlags();
}

int FlashDevice::getFirmwareLocks() const {
    return _controller->getLockFlags();
}

bool FlashDevice::getFinished() const {
    return _controller->getFinished();
}

QBitArray FlashDevice::getMask() const {
    if (_maskedBit < 0) return QBitArray();
    QBitArray mask(_maskedBit + 1);
    mask.setBit(_maskedBit);
    return mask;
}

QBitArray FlashDevice::getPresentFiles() const {
    QBitArray present(_properties.size());
    for (int i = 0; i < _properties.size(); ++i) present.setBit(i, _properties[i].productOk);
    return present;
}

int FlashDevice::getFileCount() const {
    return _set->getFirmwareFileCount();
}

void FlashDevice::showStatus(FlashStatus status, int code, QString text, QString link) {
    const bool statusChanged = status != _status;
    const bool codeChanged = code != _statusCode;
    _status = status;
    _statusCode = code;
    // A new status brings its own text even under the same code.
    if (statusChanged || codeChanged) {
        _statusMessages.clear();
        if (text.isEmpty()) text = codeText(code);
        _statusMessages << text << link;
        emit statusChange();
    }
    // Unattended, the end of the automatic flash reports it with the device's result.
    if (code == CodeIncomplete && !_incompleteShown && !_options->flashAndClose) {
        _incompleteShown = true;
        flashWarning(nullptr, QStringLiteral("Attention!"), text.isEmpty() ? codeText(code) : text);
    }
}

int FlashDevice::setHardwareFlasherOptions() {
    if (!_flasherBox && _hwRevision != -1) return -1;
    int count = 0;
    const QList<FirmwareSet::HwSpec>& variants = _set->getHwTypesList(&count);
    bool definite = false;
    for (const FirmwareSet::HwSpec& spec : variants)
        if (spec.revision != -1) definite = true;
    if (!definite && !_flasherBox) return -1;
    if (_flasherBox && !_options->eraseComplete) _appBlockSize = WholeFileBlockSize;
    if (variants.isEmpty()) return -1;
    int chosen = 0;
    if (count >= 2) {
        QStringList lines;
        for (const FirmwareSet::HwSpec& spec : variants)
            lines
                << (spec.revision == -1
                        ? spec.caption
                        : QStringLiteral("%1 (Revision: %2)").arg(spec.caption).arg(spec.revision));
        // Unattended nobody can choose, and a guess could put another product's
        // firmware into the device.
        if (_options->flashAndClose) return VariantNotChosen;
        chosen = showHwTypeDialog(lines);
        if (chosen < 0 || chosen >= variants.size()) chosen = 0;
    }
    _hwType = variants[chosen].hwType;
    _hwRevision = variants[chosen].revision;
    return chosen;
}

QString FlashDevice::variantQuestion() const {
    return _flasherBox ? QStringLiteral(
                             "Firmware is available for more than one device type.\n"
                             "Please select the firmware that matches your device.")
                       : QStringLiteral(
                             "Your device contains outdated firmware. Please contact\n"
                             "the support for further instructions. Do not flash the\n"
                             "device without prior consultation");
}

int FlashDevice::showHwTypeDialog(QStringList lines) {
    QDialog* dialog = new QDialog(nullptr);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setWindowTitle(QStringLiteral("Select Device Type"));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(variantQuestion(), dialog);
    auto* combo = new QComboBox(dialog);
    combo->addItems(lines);
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(label, 50);
    layout->addWidget(combo, 50);
    layout->addWidget(ok, 10, Qt::AlignHCenter);
    flashExecDialog(dialog);
    const int index = combo->currentIndex();
    dialog->deleteLater();
    return index;
}

bool FlashDevice::inquire() {
    if (_status != StatusReady) {
        showStatus(StatusError, 0, QStringLiteral("Assertion failed: Can't inquire, not idle"),
                   QString());
        return true;
    }
    showStatus(StatusInquiring, CodeBusy, QString(), QString());
    _inquiryStep = 0;
    return inquireStep(nullptr);
}

bool FlashDevice::inquireStep(const UcTelegram* ack) {
    if (ack && _inquiryStep / 2 < _properties.size()) {
        FileProperty& p = _properties[_inquiryStep / 2];
        QString& text = _inquiryStep % 2 == 0 ? p.deviceProduct : p.deviceVersion;
        const int step = _inquiryStep;
        if (ucDataWords(ack) < 1 || ack->Data[0] != 0) {
            ++_inquiryStep;
        } else {
            const uint32_t word = ucDataWords(ack) >= 2 ? static_cast<uint32_t>(ack->Data[1]) : 0;
            for (int k = 0; k < 4; ++k) {
                const unsigned b = (word >> (8 * k)) & 0xFF;
                if (b == 0 || b == 0xFF) {
                    ++_inquiryStep;
                    break;
                }
                text.append(QChar::fromLatin1(static_cast<char>(b)));
            }
            // A controller that never ends a text must not keep us reading.
            if (_inquiryStep == step && text.size() >= kMaxTextChars) ++_inquiryStep;
        }
    }
    QList<FirmwareFile>& files = variantFiles();
    const int n = std::min(files.size(), _properties.size());
    while (_inquiryStep < 2 * n) {
        const FirmwareFile& f = files[_inquiryStep / 2];
        if (f.addrVer > 0 && f.addrPrd > 0) break;
        _inquiryStep += 2;
    }
    if (_inquiryStep >= 2 * n) return false;

    const FirmwareFile& f = files[_inquiryStep / 2];
    const FileProperty& p = _properties[_inquiryStep / 2];
    const bool product = _inquiryStep % 2 == 0;
    const int address = product ? f.addrPrd : f.addrVer;
    const int length = (product ? p.deviceProduct : p.deviceVersion).size();
    UcTelegram get;
    csMakeHeader(&get, UC_GET, UC_MIN_LEN, address, (length + 3) / 4, 1);
    if (!_controller->sendMulti(&get) || !_controller->sendEmpty()) {
        onError(_controller->refusalCode());
        return true;
    }
    awaitAnswer(address);
    return true;
}

void FlashDevice::awaitAnswer(int address) {
    _awaitedAddress = address;
    _answerTimer->start(_answerTimeoutMs);
}

void FlashDevice::endInquiry() {
    const QString products = checkFileProducts();
    const QString versions = checkFileVersions();
    if ((!products.isEmpty() && _options->ignoreProductCode && versions.isEmpty()) ||
        (products.isEmpty() && versions.isEmpty())) {
        showStatus(StatusReady, 0, QStringLiteral("Device ready"), QString());
    } else {
        const QString text = products.isEmpty() ? versions : products;
        const int bar = text.indexOf(QLatin1Char('|'));
        showStatus(StatusError, 0, bar < 0 ? text : text.left(bar),
                   bar < 0 ? QString() : text.mid(bar + 1));
    }
    emit dataInquired();
}

bool FlashDevice::checkProductString(const QString& fileProduct, const QString& deviceProduct) {
    bool ok = fileProduct == deviceProduct || _options->ignoreProductCode;
    if (_hwType == 0x6a00 && fileProduct == QLatin1String("tolvo_tresk_dubra_core") &&
        deviceProduct == QLatin1String("tolvo_tresk_core"))
        ok = true;
    return ok;
}

QString FlashDevice::checkFileProducts() {
    QString error;
    QList<FirmwareFile>& files = variantFiles();
    for (int i = 0; i < files.size() && i < _properties.size(); ++i) {
        const FirmwareFile& f = files[i];
        FileProperty& p = _properties[i];
        const QString fileProduct = f.loaded ? f.product.toLower() : QString();
        const QString deviceProduct = p.deviceProduct.toLower();
        const bool ok = checkProductString(fileProduct, deviceProduct);
        if (f.optional) {
            p.productOk = ok;
            if (!ok) p.deviceVersion = QStringLiteral("missing");
            continue;
        }
        if (ok)
            p.productOk = true;
        else if (fileProduct.isEmpty() || deviceProduct.isEmpty())
            p.productOk = true;
        else
            p.productOk = deviceProduct.contains(QLatin1String("n/a"));
        if (!p.productOk)
            error = QStringLiteral("Product codes don't match for ") + f.target +
                    QStringLiteral(":\n") + f.product + QStringLiteral(" vs. ") + p.deviceProduct;
    }
    return error;
}

QString FlashDevice::checkFileVersions() {
    QString error;
    QList<FirmwareFile>& files = variantFiles();
    _newerFiles = QBitArray(files.size());
    _equalFiles = QBitArray(files.size());
    for (int i = 0; i < files.size() && i < _properties.size(); ++i) {
        FirmwareFile& f = files[i];
        FileProperty& p = _properties[i];
        if (!p.productOk) {
            p.relation = FirmwareFile::Unknown;
            continue;
        }
        if (p.deviceVersion.startsWith(QLatin1String("2019/05/27 13:56:19"))) {
            f.expandToPage(65536);
            if (!f.version.startsWith(QLatin1String("2019/08/21 13:15:19")))
                error = QStringLiteral(
                    "Can't change directly to this version.\nPlease install version 1.4.5 "
                    "first.");
        }
        if (_hwType == TwoStepType && f.addrFlash == 369) {
            const QString firstStep = QStringLiteral("2022/06/02 13:19:48");
            if (FirmwareFile::compareVersion(p.deviceVersion, firstStep) == FirmwareFile::Older) {
                showTwoStepInstructions();
                if (FirmwareFile::compareVersion(f.version, firstStep) == FirmwareFile::Older) {
                    error = QStringLiteral(
                                "Can't change to the desired firmware!\nPlease refer to the "
                                "instructions at|") +
                            QLatin1String(kSupportLink);
                } else {
                    _versionOptions |= 1;
                    error.clear();
                }
            } else {
                error.clear();
            }
            if (_versionOptions != 0) emit versionOptionsChanged();
        }
        p.relation = f.compareVersion(p.deviceVersion);
        if (p.relation == FirmwareFile::Older) _newerFiles.setBit(i);
        if (p.relation == FirmwareFile::Equal) _equalFiles.setBit(i);
    }
    return error;
}

void FlashDevice::showTwoStepInstructions() {
    if (!_firstTwoStepNotice) return;
    _firstTwoStepNotice = false;
    if (_options->flashAndClose) {
        // A box left open would keep the program from ending.
        flashReport(QStringLiteral("The firmware of this Tolvo is outdated and should be updated "
                                   "according to the instructions provided in the Tolvo manual "
                                   "or on ") +
                    QLatin1String(kSupportUrl));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Attention!"),
                                QStringLiteral("The firmware of this Tolvo is outdated and should "
                                               "be updated according to the instructions "
                                               "provided in the Tolvo manual or on ") +
                                    QLatin1String(kSupportLink),
                                QMessageBox::Ok);
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->setDetailedText(QStringLiteral(
        "Short instruction (read carefully before starting the process):\nYou need to upgrade "
        "this Tolvo in two steps. The first step will take few seconds: Close this dialog and "
        "start the flasher bypressing the Button \"Flash\".\nIf this finished correctly (green "
        "LED with the message \"Update complete\") turn the device off and on again. If any "
        "error message pops up contact the service and DO NOT turn of the device.\nOnce "
        "rebooted you can restart the flashcore software (this dialog should not pop up again) "
        "and start the flash routine again. This time it might take few minutes. On \"Update "
        "complete\" thefirmware updated is fully completed."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
