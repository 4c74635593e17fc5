#include "client/maintenance/miniflasher.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/telegram.h"
#include "base/trace.h"
#include "flash/core/qzflasher.h"
#include "util/firmwareset.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {

constexpr int kWords = 7;  // a text of at most 28 characters

const char* statusText(int status) {
    switch (status) {
        case MiniFlasher::StatusYetUnknown:
            return "Yet unknown";
        case MiniFlasher::StatusUnknown:
            return "Unknown";
        case MiniFlasher::StatusMismatch:
            return "Firmware and software versions don't match";
        case MiniFlasher::StatusUpToDate:
            return "Up to date";
        case MiniFlasher::StatusUploading:
            return "Uploading %p%";
        case MiniFlasher::StatusUpdated:
            return "Update successful; please restart device";
        default:
            return "Error";
    }
}

// Appends the up to four characters of an answer word, lowest byte first; true when
// a 0x00 or 0xFF byte ended the text.
bool appendWord(QString& text, int word) {
    for (int k = 0; k < 4; ++k) {
        const unsigned char b = static_cast<unsigned char>((word >> (8 * k)) & 0xFF);
        if (b == 0x00 || b == 0xFF) return true;
        // The device's texts are read as signed characters, as its firmware writes them.
        text.append(QChar(static_cast<ushort>(static_cast<short>(static_cast<signed char>(b)))));
    }
    return false;
}

bool sameFile(const FirmwareFile& a, const FirmwareFile& b) {
    return a.fileName == b.fileName && a.folder == b.folder && a.target == b.target &&
           a.getMaskedBit() == b.getMaskedBit();
}

}  // namespace

// ---- rows ----

MiniFlasher::FlashFile::FlashFile(const ProductSpec::_FirmwareFileInfo& entry, QWidget* parent)
    : check(new QCheckBox(entry.file->target, parent)),
      nameLabel(
          new QLabel(QStringLiteral("(") + entry.file->fileName + QStringLiteral("):"), parent)),
      stateLabel(new QLabel(QStringLiteral("yet unknown"), parent)),
      availableLabel(new QLabel(QStringLiteral("Missing"), parent)),
      flashedLabel(new QLabel(QStringLiteral("Yet unknown"), parent)),
      file(*entry.file),
      group(entry.name) {
    check->setToolTip(QStringLiteral("Check targets that should be updated"));
    nameLabel->setToolTip(file.folder);
}

MiniFlasher::FlashFile::~FlashFile() {
    delete check;
    delete nameLabel;
    delete stateLabel;
    delete availableLabel;
    delete flashedLabel;
}

void MiniFlasher::FlashFile::setVisible(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{check, nameLabel, stateLabel, availableLabel,
                                                      flashedLabel})
        if (w) w->setVisible(on);
}

// ---- construction ----

MiniFlasher::MiniFlasher(QWidget* parent)
    : Control(parent, QString()), flasher(std::make_unique<QzFlasher>()) {
    widget = new QWidget(parent);
    auto* outer = new QVBoxLayout(widget);
    outer->addWidget(new QLabel(QStringLiteral("Firmware Status:"), widget));
    auto* statusGrid = new QGridLayout;
    led = new Led(widget);
    statusLabel = new QLabel(widget);
    progressBar = new QProgressBar(widget);
    statusGrid->addWidget(led, 0, 0);
    statusGrid->addWidget(statusLabel, 0, 1);
    statusGrid->addWidget(progressBar, 0, 1);
    statusGrid->setColumnStretch(1, 1000);
    outer->addLayout(statusGrid);
    details = new QWidget(widget);
    detailsGrid = new QGridLayout(details);
    qth_setLayoutParams(detailsGrid, 8, 2);
    detailsGrid->addWidget(new QLabel(QStringLiteral("Details:"), details), 0, 0);
    detailsGrid->setRowMinimumHeight(1, 3);
    outer->addWidget(details);
    auto* buttons = new QHBoxLayout;
    updateButton = new QPushButton(QStringLiteral("Update"), widget);
    closeButton = new QPushButton(QStringLiteral("Close"), widget);
    buttons->addWidget(updateButton);
    buttons->addWidget(closeButton);
    outer->addLayout(buttons);

    updateButton->setToolTip(QStringLiteral("Update firmware files in the target device"));
    closeButton->setToolTip(QStringLiteral("Close this dialog"));
    progressBar->setToolTip(QStringLiteral("Update progress"));

    connect(&timeoutTimer, &QTimer::timeout, this, &MiniFlasher::timeout);
    connect(&blinkTimer, &QTimer::timeout, this, &MiniFlasher::blinkenlights);
    connect(updateButton, &QPushButton::clicked, this, &MiniFlasher::flash);
    connect(closeButton, &QPushButton::clicked, this, &MiniFlasher::closeRequest);

    progressBar->setRange(0, 1000);
    progressBar->setTextVisible(false);
    led->setColor(Led::off);
    blinkTimer.setInterval(kBlinkMs);
    timeoutTimer.setInterval(kTimeoutMs);
    timeoutTimer.setSingleShot(true);
    details->hide();
    widget->installEventFilter(this);

    saveInfo = std::make_unique<Control>(nullptr, QString());
    saveInfo->address = kSaveInfoAddress;
    saveInfo->index = 0;
    dataEnable = std::make_unique<Control>(nullptr, QString());
    dataEnable->address = kDataEnableAddress;
    dataEnable->index = 0;
    setWatchOnly(true);
    address = QzFlasher::MiniFlashAddress;
    index = 0;

    // A real change from the 3 above, so the whole display is set up.
    setStatus(StatusYetUnknown, QString());
}

MiniFlasher::~MiniFlasher() {
    // Rows first: their observers and widgets must not outlive the flasher's callbacks.
    deleteRows();
    for (auto& g : groups)
        if (g.second->container) g.second->container->deleteLater();
    if (flasher) {
        flasher->sendCallback = nullptr;
        flasher->requestCallback = nullptr;
        flasher->readyCallback = nullptr;
    }
}

QString MiniFlasher::readFirmwareFiles(const DocNode* root, const QString& folder) {
    deleteRows();
    rowsBuilt = false;
    filesAtFault = false;
    QString result;
    try {
        flasher->readFromQdx(root, folder);
    } catch (const std::runtime_error& e) {
        result = QString::fromUtf8(e.what());
        filesAtFault = true;
        setStatus(StatusError, result);
    }
    // Without firmware files there is nothing to compare, and a product without them
    // need not serve the flash parameters: nothing here asks the server then.
    const bool asks = listsFirmwareFiles();
    saveInfo->setWatchOnly(!asks);
    dataEnable->setWatchOnly(!asks);
    initQzFlasher();
    return result;
}

bool MiniFlasher::listsFirmwareFiles() const {
    const FirmwareSet* set = flasher->productSpec.firmwareSet.get();
    return set && (set->getFirmwareFileCount() > 0 || !set->expansions.isEmpty());
}

void MiniFlasher::initQzFlasher() {
    // Added once: a second read must not deliver each reply twice.
    for (auto it = flasher->telegrams.cbegin(); it != flasher->telegrams.cend(); ++it) {
        const bool known = std::any_of(addresses.cbegin(), addresses.cend(),
                                       [&](const Addr& a) { return a.name == it.key(); });
        if (!known) addAddress(it.key(), it->address, it->index);
    }
    flasher->sendCallback = [this](int a, int i, int length, const char* data) {
        if (length < 0) return;
        const size_t bytes = std::max(sizeof(UcTelegram), size_t(UC_HEADER_BYTES) + size_t(length));
        std::vector<UcTelegram> storage((bytes + sizeof(UcTelegram) - 1) / sizeof(UcTelegram));
        UcTelegram* tel = storage.data();
        tel->Len = length + UC_MIN_LEN;
        tel->OpCode = UC_SET;
        tel->Addr = a;
        tel->Index = i;
        tel->CNo = 0;
        if (length > 0) std::memcpy(tel->Data, data, size_t(length));
        emit send(tel);
    };
    // Only the two types are asked for: the flasher acts on nothing else it asks for
    // (the mini-flash state comes to every client during an upload), and many images
    // refuse or lack the other flash parameters.
    flasher->requestCallback = [this](int a, int i) {
        if (a == QzFlasher::HwTypeAddress || a == QzFlasher::FirmwareTypeAddress)
            emit send(false, a, i, 0);
    };
    flasher->readyCallback = [this] { selectFirmwareFiles(); };
    disconnect(this, &Control::ackdl, this, &MiniFlasher::received);
    connect(this, &Control::ackdl, this, &MiniFlasher::received);
}

void MiniFlasher::makeConnections(QObject* client, bool connectedNow, QString s1, QString s2,
                                  QString s3, QString s4, QString s5) {
    connectInfo = {client, s1, s2, s3, s4, s5};
    saveInfo->makeConnections(client, connectedNow, s1, s2, s3, s4, s5);
    dataEnable->makeConnections(client, connectedNow, s1, s2, s3, s4, s5);
    Control::makeConnections(client, connectedNow, s1, s2, s3, s4, s5);
    if (client && !s4.isEmpty())
        connect(client, s4.toLatin1().constData(), this, SLOT(initQzFlashInternal()),
                Qt::UniqueConnection);
    if (connectedNow && listsFirmwareFiles()) {
        try {
            flasher->init();
        } catch (const std::runtime_error& e) {
            traceError(false, "MiniFlasher: %s", e.what());
        }
    }
}

void MiniFlasher::initQzFlashInternal() {
    reopened = false;
    // The device restarts its reception with a new connection: an upload under way is lost.
    if (flashStatus == StatusUploading)
        setStatus(StatusError, QStringLiteral("Connection lost during the upload"));
    if (!listsFirmwareFiles()) return;
    try {
        flasher->init();
    } catch (const std::runtime_error& e) {
        traceError(false, "MiniFlasher: %s", e.what());
    }
}

void MiniFlasher::received(const QString& name, int, int length, int* values) {
    if (name.isEmpty() || length < UC_ACK_VALUE_LEN) return;
    const int count = (length - UC_MIN_LEN - 4) / 4;
    const int address = flasher->telegramAddress(name);
    const int value = values[0];
    if (!flasher->receive(name, values, count)) return;
    showProgress(flasher->progress());
    if (address != QzFlasher::MiniFlashAddress) {
        // A type answer may have rebuilt the flasher's list under the rows.
        if (rowsBuilt && listChanged()) selectFirmwareFiles();
        return;
    }
    if (flashStatus != StatusUploading) return;
    timeoutTimer.start();
    if (value < 0 && value != kFileConfirmed) {
        setStatus(StatusError, QStringLiteral("The device refused the upload (%1)").arg(value));
        return;
    }
    if (value != kFileConfirmed) return;
    // Done only when the device has confirmed every file; the percentage reaches 100
    // while the last one is still being written.
    int flashed = 0;
    bool pending = false;
    for (const ProductSpec::_FirmwareFileInfo& e : flasher->getFirmwareList()) {
        if (e.state == ProductSpec::FileFlashed) ++flashed;
        if (e.state == ProductSpec::FileToFlash || e.state == ProductSpec::FileFlashing)
            pending = true;
    }
    if (!pending && flashed > 0 && flashed >= filesAtStart) endFlash();
}

bool MiniFlasher::hasFirmwareFiles() const {
    return !flasher->getFirmwareList().empty();
}

void MiniFlasher::showProgress(int percent) {
    progressBar->setValue(percent * 10);
}

// ---- rows and observers ----

void MiniFlasher::deleteRows() {
    for (auto& g : groups) {
        g.second->rows.clear();
        g.second->firstRow = -1;
    }
    rows.clear();
}

bool MiniFlasher::listChanged() const {
    const auto& list = flasher->getFirmwareList();
    if (list.size() != rows.size()) return true;
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].file || !sameFile(*list[i].file, rows[i]->file)) return true;
    return false;
}

void MiniFlasher::selectFirmwareFiles() {
    deleteRows();
    rowsBuilt = true;
    bool allFound = true;
    const auto& list = flasher->getFirmwareList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].file) continue;
        auto row = std::make_unique<FlashFile>(list[i], details);
        const QString groupName = list[i].name.isEmpty() ? QStringLiteral("Base") : list[i].name;
        const bool found = row->file.loaded;
        allFound = allFound && found;
        auto& slot = groups[groupName];
        if (!slot) {
            slot = std::make_unique<FlashGroup>();
            slot->container = new QWidget(details);
            slot->grid = new QGridLayout(slot->container);
            qth_setLayoutParams(slot->grid, 8, 2);
            // Rows stay close; a file's name and its state stand side by side and
            // need a layout's usual gap, or "(name.ldr):" runs into "Unknown".
            slot->grid->setHorizontalSpacing(6);
            if (!list[i].name.isEmpty()) {
                slot->label = new QLabel(list[i].name, slot->container);
                slot->grid->addWidget(slot->label, 0, 0);
            }
            // Captioned with what a click does: a blank button reads as a broken widget.
            slot->button = new QPushButton(QStringLiteral("Hide"), slot->container);
            slot->button->setToolTip(QStringLiteral("Show or hide the files of this group"));
            slot->button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            slot->grid->addWidget(slot->button, 0, 1, 1, 2, Qt::AlignLeft);
            FlashGroup* g = slot.get();
            connect(slot->button, &QPushButton::clicked, this, [g] {
                g->shown = !g->shown;
                g->button->setText(g->shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
                for (FlashFile* r : g->rows) r->setVisible(g->shown);
            });
        }
        FlashGroup& g = *slot;
        const int r = 3 * static_cast<int>(i);
        for (QWidget* w :
             std::initializer_list<QWidget*>{row->check, row->nameLabel, row->stateLabel,
                                             row->availableLabel, row->flashedLabel})
            w->setParent(g.container);
        g.grid->addWidget(row->check, r + 2, 0);
        g.grid->addWidget(row->nameLabel, r + 2, 1);
        g.grid->addWidget(row->stateLabel, r + 2, 2);
        g.grid->addWidget(row->availableLabel, r + 3, 1, 1, 2);
        g.grid->addWidget(row->flashedLabel, r + 4, 1, 1, 2);
        g.grid->setColumnStretch(3, 1000);
        if (g.firstRow < 0 || static_cast<int>(i) < g.firstRow) g.firstRow = static_cast<int>(i);
        row->check->setChecked(found);
        row->check->setEnabled(found);
        row->availableLabel->setText(QStringLiteral("Available: ") +
                                     (found ? row->file.version : QStringLiteral("missing")));
        for (QWidget* w :
             std::initializer_list<QWidget*>{row->check, row->nameLabel, row->stateLabel,
                                             row->availableLabel, row->flashedLabel})
            w->setVisible(g.shown);
        const FirmwareFile file = row->file;
        connect(row->check, &QCheckBox::toggled, this, &MiniFlasher::updateBtnState);
        connect(row->check, &QCheckBox::toggled, this, [this, file](bool on) {
            if (on)
                flasher->includeFirmwareFile(file);
            else
                flasher->excludeFirmwareFile(file);
        });
        g.rows.push_back(row.get());
        rows.push_back(std::move(row));
    }
    for (auto& entry : groups) {
        FlashGroup& g = *entry.second;
        if (g.rows.empty()) {
            g.container->hide();
            continue;
        }
        detailsGrid->removeWidget(g.container);
        detailsGrid->addWidget(g.container, g.firstRow + 2, 0);
        g.container->show();
    }
    if (!groups.empty() && !allFound) {
        filesAtFault = true;
        setStatus(StatusError, QStringLiteral("Firmware files incomplete"));
    }
    connectInternals();
    flasher->includeAllFirmwareFiles(ProductSpec::IncludeAvailable);
    updateBtnState();
}

void MiniFlasher::createObservers() {
    for (auto& row : rows) {
        row->productObservers.clear();
        row->versionObservers.clear();
        if (row->file.addrVer <= 0) continue;
        for (int j = 0; j < kWords; ++j) {
            auto version = std::make_unique<Control>(nullptr, QString());
            version->address = row->file.addrVer;
            version->index = j;
            row->versionObservers.push_back(std::move(version));
            auto product = std::make_unique<Control>(nullptr, QString());
            product->address = row->file.addrPrd;
            product->index = j;
            row->productObservers.push_back(std::move(product));
        }
    }
}

void MiniFlasher::connectInternals() {
    createObservers();
    const _ConnectInfo& c = connectInfo;
    for (size_t r = 0; r < rows.size(); ++r) {
        FlashFile& row = *rows[r];
        for (size_t j = 0; j < row.versionObservers.size(); ++j) {
            for (Control* o : {row.productObservers[j].get(), row.versionObservers[j].get()}) {
                const int at = static_cast<int>(r);
                connect(o, &Control::ackd, this, [this, at] {
                    readAnswerString(at);
                    checkAnswerStrings();
                });
                if (c.client)
                    o->makeConnections(c.client, true, c.sendTelegram, c.sendValue, c.ack,
                                       c.connected, c.request);
            }
        }
    }
}

void MiniFlasher::readAnswerString(int r) {
    if (r < 0 || r >= static_cast<int>(rows.size())) return;
    FlashFile& row = *rows[size_t(r)];
    row.versionAnswer.clear();
    row.productAnswer.clear();
    row.complete = !row.versionObservers.empty();
    for (const auto& o : row.productObservers) {
        if (!row.complete) break;
        if (!o->hasValueFromServer()) {
            row.complete = false;
            break;
        }
        if (appendWord(row.productAnswer, o->getValue())) break;
    }
    for (const auto& o : row.versionObservers) {
        if (!row.complete) break;
        if (!o->hasValueFromServer()) {
            row.complete = false;
            return;
        }
        if (appendWord(row.versionAnswer, o->getValue())) break;
    }
    if (!row.complete) return;
    const QString mine = row.file.loaded ? row.file.product.toLower() : QString();
    const QString theirs = row.productAnswer.toLower();
    row.productMatches = mine == theirs || mine.isEmpty() || theirs.isEmpty() ||
                         theirs.contains(QLatin1String("n/a"));
}

MiniFlasher::Verdict MiniFlasher::checkAnswerString(int r) {
    FlashFile& row = *rows[size_t(r)];
    const bool observed = !row.versionObservers.empty();
    if (!row.complete && observed) {
        row.flashedLabel->setText(QStringLiteral("Flashed: Reading ..."));
        row.stateLabel->setText(QStringLiteral("Yet unknown"));
        return {false, false, false};
    }
    if (!row.complete) {
        row.flashedLabel->setText(QStringLiteral("Unknown"));
        row.stateLabel->setText(QStringLiteral("Unknown"));
        return {true, true, true};
    }
    if (!row.productMatches) {
        row.flashedLabel->setText(QStringLiteral("Product codes don't match: ") +
                                  (row.file.loaded ? row.file.product : QString()) +
                                  QStringLiteral(" vs. ") + row.productAnswer);
        row.stateLabel->setText(QStringLiteral("Unknown"));
        return {true, false, false};
    }
    const int v = row.file.compareVersion(row.versionAnswer);
    row.flashedLabel->setText(QStringLiteral("Flashed: ") + row.versionAnswer);
    const char* state = "";
    if (!row.file.loaded)
        state = "Not found";
    else if (v == FirmwareFile::Newer)
        state = "Outdated";
    else if (v == FirmwareFile::Equal)
        state = "Up to date";
    else if (v == FirmwareFile::Older)
        state = "Newer";
    else if (v == FirmwareFile::Unknown)
        state = "Unknown";
    row.stateLabel->setText(QString::fromLatin1(state));
    return {true, v != FirmwareFile::Unknown, !row.file.loaded || v == FirmwareFile::Equal};
}

void MiniFlasher::checkAnswerStrings() {
    FlashStatus next = StatusUpToDate;
    if (!rows.empty()) {
        Verdict all{true, true, true};
        for (size_t r = 0; r < rows.size(); ++r) {
            const Verdict v = checkAnswerString(static_cast<int>(r));
            all.complete = all.complete && v.complete;
            all.known = all.known && v.known;
            all.current = all.current && v.current;
        }
        next = !all.complete ? StatusYetUnknown
               : !all.known  ? StatusUnknown
               : all.current ? StatusUpToDate
                             : StatusMismatch;
    }
    // An upload, its result or an error stands until the next upload.
    if (flashStatus == StatusUploading || flashStatus == StatusUpdated ||
        flashStatus == StatusError)
        return;
    setStatus(next, QString());
}

// ---- status ----

void MiniFlasher::setStatus(FlashStatus s, const QString& detail) {
    const FlashStatus old = flashStatus;
    flashStatus = s;
    if (old != s) {
        timeoutTimer.stop();
        // A failed upload stays failed: a late confirmation must not send the next file.
        if (s == StatusError) flasher->flashRequested = false;
        blinkTimer.start();
        blinkPhase = true;
        switch (s) {
            case StatusYetUnknown:
                led->setColor(Led::off);
                break;
            case StatusUnknown:
                led->setColor(Led::yellow);
                break;
            case StatusMismatch:
            case StatusError:
                led->setColor(Led::red);
                break;
            default:
                led->setColor(Led::green);
                break;
        }
        const QString text = detail.isEmpty() ? QString::fromLatin1(statusText(s)) : detail;
        if (s == StatusUploading) {
            progressBar->setFormat(text);
            statusLabel->hide();
            progressBar->show();
        } else {
            statusLabel->setText(text);
            progressBar->hide();
            statusLabel->show();
        }
    }
    updateBtnState();
    if (old == StatusYetUnknown && old != s) {
        if (!reopened) emit versionComplete();
        reopened = false;
    }
}

void MiniFlasher::compareAfresh() {
    if (!rowsBuilt || rows.empty() || flashStatus == StatusUploading) return;
    if (flashStatus == StatusError && filesAtFault) return;
    // A first verdict still to come is the connection's, and the client core hears of it.
    if (flashStatus != StatusYetUnknown) reopened = true;
    setStatus(StatusYetUnknown, QString());
    // New observers hold no answer yet and ask for their words at once.
    connectInternals();
    for (size_t r = 0; r < rows.size(); ++r) readAnswerString(static_cast<int>(r));
    checkAnswerStrings();
}

void MiniFlasher::updateBtnState() {
    const bool anyChecked = std::any_of(rows.cbegin(), rows.cend(), [](const auto& r) {
        return r->check && r->check->isChecked();
    });
    updateButton->setEnabled(anyChecked && flashStatus != StatusYetUnknown &&
                             flashStatus != StatusUploading && flashStatus != StatusError);
}

void MiniFlasher::flash() {
    setStatus(StatusUploading, QString());
    dataEnable->setValue(0, true);
    filesAtStart = flasher->numberOfFilesToFlash();
    flasher->flash();
    showProgress(flasher->progress());
    timeoutTimer.start();
}

void MiniFlasher::endFlash() {
    setStatus(StatusUpdated, QString());
    dataEnable->setValue(1, true);
}

void MiniFlasher::timeout() {
    if (flashStatus == StatusUploading)
        setStatus(StatusError, QStringLiteral("Did not receive expected reply"));
}

void MiniFlasher::blinkenlights() {
    if (flashStatus != StatusUploading) return;
    blinkPhase = !blinkPhase;
    led->setGreen(blinkPhase);
}

bool MiniFlasher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget && event->type() == QEvent::Show) compareAfresh();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F9 && key->modifiers() == Qt::ControlModifier) {
            details->show();
            return true;
        }
    }
    return Control::eventFilter(watched, event);
}
