// The programming half of FlashDevice: preparation, the file blocks, the
// controller's reports and the write-back.
#include <QByteArray>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "base/telegram.h"
#include "base/trace.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashdevice.h"
#include "flash/tool/flashoptions.h"
#include "util/firmwarefile.h"
#include "util/firmwareset.h"

namespace {

constexpr int kMaxTextWords = 32;
constexpr int kMaxFileBytes = 0x40000000;

// A file that may go to a controller at all: read, not empty, with a flash
// address, at most 2^30 bytes and not disabled by the capability or lock checks.
bool sendable(const FirmwareFile& f) {
    return f.loaded && f.enabled && !f.contents.isEmpty() && f.addrFlash > 0 &&
           f.contents.size() <= kMaxFileBytes;
}

bool selected(const FirmwareFile& f, const QBitArray& selection) {
    const QBitArray both = f.getMask() & selection;
    return both.count(true) > 0;
}

// The text of a controller log message: the low byte of each data word but the last.
QString logText(const UcTelegram* t) {
    QString text;
    const int n = ucDataWords(t);
    for (int i = 0; i + 1 < n; ++i) {
        const char c = static_cast<char>(t->Data[i] & 0xFF);
        if (c == '\0') break;
        text.append(QChar::fromLatin1(c));
    }
    return text;
}

}  // namespace

void FlashDevice::queueSet(int address, int index, int value, bool* ok) {
    UcTelegram t;
    csMakeHeader(&t, UC_SET, UC_MIN_LEN + 4, address, index, 0);
    t.Data[0] = value;
    if (!_controller->sendMulti(&t)) *ok = false;
}

void FlashDevice::prepareDevice() {
    bool ok = true;
    queueSet(326, 0, 0, &ok);
    queueSet(325, 0, 1, &ok);
    queueSet(15, 0, _set->productCode, &ok);
    if (_options->dspLogging) queueSet(414, 0, 1, &ok);
    queueSet(415, 0, _options->eraseComplete ? 0 : 1, &ok);
    queueSet(416, 0, _options->allowChipErase ? 1 : 0, &ok);
    queueSet(414, 0, 1, &ok);
    if (_options->noProtocolRecognition) {
        const int values[] = {0, 1, 6, 1};
        for (int i = 0; i < 4; ++i) queueSet(3, 4 + i, values[i], &ok);
    }
    _controller->sendEmpty();
    QThread::msleep(50);
}

bool FlashDevice::flash(QBitArray selection) {
    _selection = selection;
    QList<FirmwareFile>& files = variantFiles();
    if (_status != StatusReady || files.isEmpty()) {
        showStatus(StatusError, 0, QStringLiteral("Assertion failed: Can't flash, not idle"),
                   QString());
        return false;
    }
    _blocksToSend = 0;
    _currentBlock = -1;
    _included.clear();
    addFiles(&files);
    for (FirmwareSet::ExpSpec& e : _set->getExpansionList()) addFiles(&e.files);
    // Nothing of this device selected: it stays ready instead of flashing forever.
    if (_included.isEmpty()) return false;
    _incomplete = false;
    _incompleteShown = false;
    showStatus(StatusFlashing, CodeBusy, QString(), QString());
    flashStep();
    return true;
}

void FlashDevice::addFiles(QList<FirmwareFile>* files) {
    for (FirmwareFile& f : *files) {
        if (!selected(f, _selection) || !sendable(f)) {
            if (selected(f, _selection))
                traceError(false, "%s is not sent: unread, empty, disabled or misplaced",
                           qPrintable(f.fileName));
            f.blockCount = 0;
            f.blockSize = -1;
            continue;
        }
        const int size =
            f.fileName.contains(QLatin1String("_appl.bit")) ? _appBlockSize : WholeFileBlockSize;
        const int count = f.contents.size() / size + 1;
        _blocksToSend += count;
        f.blockCount = count;
        f.blockSize = size;
        _included.append({&f, 0});
    }
}

bool FlashDevice::flashStep() {
    for (IncludedFlashFile_& inc : _included) {
        FirmwareFile& f = *inc.file;
        const int b = f.blockSize;
        const int count = b > 0 ? f.contents.size() / b + 1 : 0;
        if (inc.blocksSent > count) continue;  // finished earlier
        bool ok = true;
        sendCurrentFileVersion(f);
        queueSet(403, 0, f.revision, &ok);
        if (b > 0 && inc.blocksSent < count) {
            const int offset = b * inc.blocksSent;
            UcTelegram header;
            csMakeHeader(&header, UC_SET, UC_MIN_LEN, f.addrFlash, offset / 256, 1);
            const QByteArray block = f.getContents(offset, b, &header);
            if (!_controller->send(reinterpret_cast<const UcTelegram*>(block.constData()))) {
                onError(_controller->refusalCode());
                return true;
            }
            awaitAnswer(f.addrFlash);
            ++_currentBlock;
            ++inc.blocksSent;
            emit progress(0);
            return true;
        }
        ++inc.blocksSent;
    }
    return false;
}

bool FlashDevice::sendCurrentFileVersion(const FirmwareFile& file) {
    bool ok = true;
    const struct {
        const QString& text;
        int address;
    } texts[] = {{file.version, file.addrVer}, {file.product, file.addrPrd}};
    for (const auto& t : texts) {
        if (t.address <= 0) continue;
        QByteArray bytes = t.text.toLatin1().left(4 * kMaxTextWords - 1);
        const int words = bytes.size() / 4 + 1;
        bytes.append(words * 4 - bytes.size(), '\0');
        for (int j = 0; j < words; ++j) {
            const auto* w = reinterpret_cast<const unsigned char*>(bytes.constData() + 4 * j);
            const uint32_t value =
                w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24);
            queueSet(t.address, j, static_cast<int>(value), &ok);
        }
    }
    return ok;
}

bool FlashDevice::program() {
    QList<FirmwareFile>& files = variantFiles();
    if (_status != StatusReady || files.isEmpty()) {
        showStatus(StatusError, 0, QStringLiteral("Assertion failed: Can't program, not idle"),
                   QString());
        return false;
    }
    showStatus(StatusProgramming, 0, QString(), QString());
    const int n = _selection.count(true);
    bool ok = true;
    for (const FirmwareFile& f : files) {
        // Only what was really sent is reported to the controller as its firmware.
        const bool sent =
            std::any_of(_included.begin(), _included.end(),
                        [&f](const IncludedFlashFile_& inc) { return inc.file == &f; });
        if (sent && (f.fileType == FirmwareFile::FpgaFile || f.fileType == FirmwareFile::SamFile))
            ok = sendCurrentFileVersion(f) && ok;
    }
    if (n > 0) queueSet(1656, 0, 1, &ok);
    bool featuresQueued = true;
    const int features = _controller->saveFeatures(&featuresQueued);
    ok = ok && featuresQueued;
    if (!ok) {
        onError(_controller->refusalCode());
        return true;
    }
    if (n == 0 && features == 0) {
        onReady(true);
        return true;
    }
    if (!_controller->sendEmpty()) onError(_controller->refusalCode());
    return true;
}

QString FlashDevice::getDspMessage() const {
    switch (_processorState) {
        case 0:
            return QStringLiteral("unknown state");
        case 1:
            return QStringLiteral("preparing");
        case 2:
            return QStringLiteral("erasing flash");
        case 3:
            return QStringLiteral("writing data");
        case 4:
            return QStringLiteral("verifying data");
        case 5:
            return QStringLiteral("hardware ready");
        case 6:
            return QStringLiteral("error state");
        case 7:
            return QStringLiteral("flashing info");
        default:
            return _processorState < 0 ? QStringLiteral("unknown")
                                       : QStringLiteral("state unknown");
    }
}

QString FlashDevice::getFlashFileStatus(int index) const {
    QList<FirmwareFile>& files = variantFiles();
    if (index < 0 || index >= files.size()) return QStringLiteral("excluded");
    for (const IncludedFlashFile_& inc : _included) {
        if (inc.file != &files[index]) continue;
        if (inc.blocksSent == 0) return QStringLiteral("not started");
        if (inc.blocksSent > inc.file->blockCount) return QStringLiteral("finished");
        return getDspMessage();
    }
    return QStringLiteral("excluded");
}

void FlashDevice::disconnectDevice() {
    if (_status == StatusOffline || _status == StatusError) return;
    _answerTimer->stop();
    _awaitedAddress = -1;
    showStatus(StatusDisconnecting, 0, QString(), QString());
    _controller->connect(false);
}

void FlashDevice::onReceive() {
    std::vector<std::unique_ptr<UcTelegram>> telegrams = _controller->getReceived();
    // The controller is still talking: the awaited answer may take its time.
    if (!telegrams.empty() && _awaitedAddress != -1) _answerTimer->start();
    handleTelegrams(telegrams, 0);
}

void FlashDevice::handleTelegrams(std::vector<std::unique_ptr<UcTelegram>>& telegrams,
                                  size_t from) {
    for (size_t k = from; k < telegrams.size(); ++k) {
        const UcTelegram* t = telegrams[k].get();
        const int words = ucDataWords(t);
        const int first = words > 0 ? t->Data[0] : 0;
        if (t->OpCode == UC_TELL) {
            switch (t->Addr) {
                case 2:
                    emit loggerString(logText(t));
                    break;
                case 371:
                    emit progress(first);
                    break;
                case 404:
                    _processorState = first;
                    emit dspStateChanged();
                    break;
                case 405:
                    _expansions = first;
                    break;
                case 406:
                    _currentExpansion = first;
                    break;
                case 407:
                    emit expansionLog(logText(t));
                    break;
                default:
                    break;
            }
        } else if (t->OpCode == UC_ACK && t->Addr == _awaitedAddress) {
            _awaitedAddress = -1;
            _answerTimer->stop();
            // The answer can overtake the end of its own send: what it sets off
            // waits until the link has finished that command.
            if (!_controller->getReady()) {
                for (size_t j = k; j < telegrams.size(); ++j)
                    _deferred.push_back(std::move(telegrams[j]));
                return;
            }
            onAnswer(t);
        }
    }
}

void FlashDevice::onAnswer(const UcTelegram* ack) {
    if (_status == StatusInquiring) {
        if (!inquireStep(ack) && _status == StatusInquiring) endInquiry();
        return;
    }
    if (_status != StatusFlashing) return;
    // An answer without its result word accepts nothing.
    const int result = ucDataWords(ack) > 0 ? ack->Data[0] : -1;
    if (result == 0) {
        if (flashStep()) return;
        emit progress(100);
        showStatus(StatusReady, 0, QStringLiteral("Firmware upload successful"), QString());
        program();
    } else if (ack->Addr == 380) {
        _incomplete = true;
        showStatus(StatusReady, CodeIncomplete, QString(), QString());
        program();
    } else {
        onError(CodeRefused);
    }
}

void FlashDevice::onError(int code) {
    disconnectDevice();
    showStatus(StatusError, code, QString(), QString());
}

void FlashDevice::onReady(bool ready) {
    // The report of an earlier command can come after the next one was started:
    // only a link that is idle now has finished what it was last given.
    if (!ready || !_controller->getReady()) return;
    if (!_deferred.empty()) {
        std::vector<std::unique_ptr<UcTelegram>> deferred;
        deferred.swap(_deferred);
        // The first one is the awaited answer; it is awaited no more.
        onAnswer(deferred.front().get());
        handleTelegrams(deferred, 1);
        return;
    }
    if (_status == StatusDisconnecting) {
        showStatus(StatusOffline, 0, QString(), QString());
    } else if (_status == StatusProgramming) {
        // A write-back that did not go out is no update.
        if (_controller->getError() != 0)
            onError(_controller->getError());
        else if (_incomplete)
            showStatus(StatusReady, CodeIncomplete, QString(), QString());
        else
            showStatus(StatusReady, 0, QStringLiteral("Update complete"), QString());
    }
}
