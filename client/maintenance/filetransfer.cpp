#include "client/maintenance/filetransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <vector>

#include "base/telegram.h"
#include "client/controls/images/fileopen.xpm"
#include "util/qthelpers.h"

namespace {

const char kStart[] = "Start";
const char kTransfer[] = "Transfer";
const char kFinish[] = "Finish";

// Little-endian words of bytes, the unused bytes of the last word 0.
std::vector<int> toWords(const QByteArray& bytes) {
    std::vector<int> words(static_cast<size_t>((bytes.size() + 3) / 4), 0);
    if (!bytes.isEmpty()) std::memcpy(words.data(), bytes.constData(), size_t(bytes.size()));
    return words;
}

QByteArray le32(int32_t v) {
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The 256 test bytes 0, 1, ..., 255 as 64 words.
std::vector<int> testBlock() {
    QByteArray b(256, '\0');
    for (int k = 0; k < 256; ++k) b[k] = static_cast<char>(k);
    return toWords(b);
}

}  // namespace

// ---- FileTransfer ----

FileTransfer::FileTransfer(QString, QWidget* parent) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 4, 5);
    fileEdit = new QLineEdit(widget);
    selectBtn = new QPushButton(widget);
    selectBtn->setIcon(qth_makeIcon(fileopen));
    selectBtn->setToolTip(QStringLiteral("Select file to transfer"));
    progress = new QProgressBar(widget);
    progress->setRange(0, 100);
    goBtn = new QPushButton(QStringLiteral("Go"), widget);
    goBtn->setToolTip(QStringLiteral("Transfer file"));
    const int side = goBtn->sizeHint().height();
    for (QPushButton* b : {selectBtn, goBtn}) b->setFixedSize(side, side);
    grid->addWidget(new QLabel(QStringLiteral("File"), widget), 0, 0);
    grid->addWidget(fileEdit, 0, 1, 1, 2);
    grid->addWidget(selectBtn, 0, 3);
    grid->addWidget(progress, 1, 1, 1, 2);
    grid->addWidget(goBtn, 1, 3);
    grid->setColumnStretch(1, 100);
    // A panel cell taller than the control leaves the room below it, not between the
    // file field and its Go button; the bar reads 0 % rather than an empty field.
    grid->setRowStretch(2, 1);
    progress->setValue(0);

    replyTimer = new QTimer(this);
    replyTimer->setSingleShot(true);
    connect(selectBtn, &QPushButton::clicked, this, &FileTransfer::selectFile);
    connect(goBtn, &QPushButton::clicked, this, &FileTransfer::start);
    connect(replyTimer, &QTimer::timeout, this, &FileTransfer::timeout);
    connect(this, &Control::ackdl, this, &FileTransfer::specialIndex);
}

FileTransfer::~FileTransfer() = default;

QString FileTransfer::errorText(int code) {
    switch (code) {
        case -1:
            return QStringLiteral("Can't open target file.");
        case -2:
            return QStringLiteral("Can't write to target file.");
        case -3:
            return QStringLiteral("Can't move target file.");
        case -4:
            return QStringLiteral("Transfer already running; aborted.");
        default:
            return QStringLiteral("FT Protocol error.");
    }
}

bool FileTransfer::relativeInside(const QString& folder, const QString& path, QString* relative) {
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(QDir(folder), path).canonicalFilePath();
    if (base.isEmpty() || file.isEmpty()) return false;
    // A separator boundary: "/work2/x" does not lie inside "/work".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!file.startsWith(prefix) || file.size() == prefix.size()) return false;
    if (relative) *relative = file.mid(prefix.size());
    return true;
}

void FileTransfer::selectFile() {
    const QString previous = fileEdit->text();
    const QString path =
        qth_getOpenFileName(widget, QStringLiteral("Select File for Transfer"), previous,
                            QStringLiteral("FPGA files (*.bit);;DSP files (*.ldr);;All files (*)"));
    fileEdit->setText(QDir::toNativeSeparators(path.isEmpty() ? previous : path));
}

void FileTransfer::start() {
    if (isTransferring()) return;  // one transfer at a time
    const QString path = QDir::fromNativeSeparators(fileEdit->text());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qth_critical(widget, QStringLiteral("Error"), QStringLiteral("Can't open file"));
        return;
    }
    // The controller's side takes the name as a path below its own folder: only a file
    // that really lies in ours (links resolved) goes, and by its name relative to it.
    QString relative;
    if (!relativeInside(QDir::currentPath(), path, &relative)) {
        qth_critical(widget, QStringLiteral("Error"),
                     QStringLiteral("Can't transfer files outside the installation tree %1.")
                         .arg(QDir::toNativeSeparators(QDir::currentPath())));
        return;
    }
    fileEdit->setText(QDir::toNativeSeparators(relative));
    if (f.size() == 0) {
        qth_critical(widget, QStringLiteral("Error"), QStringLiteral("File is empty"));
        return;
    }
    // The controller takes names in Latin-1 only; another letter would become
    // a question mark and the file would land under a name nobody chose.
    for (const QChar ch : relative)
        if (ch.unicode() > 0xFF) {
            qth_critical(widget, QStringLiteral("Error"),
                         QStringLiteral("The file name %1 holds letters outside Latin-1, which "
                                        "the controller cannot take.")
                             .arg(QDir::toNativeSeparators(relative)));
            return;
        }
    const QByteArray name = relative.toLatin1();
    if (startWords(0, name).empty()) {
        qth_critical(
            widget, QStringLiteral("Error"),
            QStringLiteral("File name too long: at most %1 characters.").arg(kMaxNameBytes));
        return;
    }
    const QByteArray data = f.readAll();
    f.close();
    if (qth_question(widget, QStringLiteral("Info"),
                     QStringLiteral("Bytes read: %1. Ready for file transfer?").arg(data.size()),
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    contents = data;
    byteOffset = 0;
    progress->setValue(0);
    sendMessage(kStart, startWords(contents.size(), name));
}

std::vector<int> FileTransfer::startWords(int size, const QByteArray& name) {
    if (name.size() > kMaxNameBytes) return {};
    return toWords(le32(size) + name + '\0');
}

void FileTransfer::sendMessage(const char* name, const std::vector<int>& words) {
    inFlight = QString::fromLatin1(name);
    setSlot(inFlight, 0, words.data(), static_cast<int>(words.size()));
    replyTimer->start(replyTimeoutMs);
}

void FileTransfer::handleProgress(int reply, bool finished) {
    replyTimer->stop();
    if (contents.isEmpty()) return;
    // A negative reply is an error code, not a count: the bar keeps the last count
    // (-3 * 100 / 6000 would read as 0 %).
    if (reply < 0) return finish(false, errorText(reply));
    // 64 bits: a count of some 21 MB times 100 leaves the 32-bit range.
    const qint64 percent = qint64(reply) * 100 / contents.size();
    if (percent <= 100) progress->setValue(static_cast<int>(percent));
    if (finished) return finish(true, QStringLiteral("Transfer successful."));
    const int remaining = contents.size() - byteOffset;
    if (remaining > 0) {
        const int n = std::min(remaining, kChunkBytes);
        const QByteArray chunk = contents.mid(byteOffset, n);
        byteOffset += n;
        sendMessage(kTransfer, toWords(chunk));
    } else {
        sendMessage(kFinish, {reply});
    }
}

void FileTransfer::specialIndex(const QString& name, int index, int length, int* val) {
    // Only the acknowledgement of the message in flight goes on; a duplicate or a
    // late one would send a chunk twice or close a transfer that has not ended.
    if (length < UC_ACK_VALUE_LEN || index != 0 || !isTransferring() || name != inFlight) return;
    inFlight.clear();
    handleProgress(val[0], name == QLatin1String(kFinish));
}

void FileTransfer::finish(bool ok, const QString& text) {
    // Idle before the box opens: what arrives while it is shown finds no transfer.
    replyTimer->stop();
    contents.clear();
    inFlight.clear();
    // The bar keeps the controller's last count while the box tells how it ended.
    if (ok)
        qth_information(widget, QStringLiteral("Info"), text);
    else
        qth_critical(widget, QStringLiteral("Error"), text);
    if (!isTransferring()) progress->setValue(0);
}

void FileTransfer::timeout() {
    if (!isTransferring()) return;
    // This "Finish" only tells the controller to give up; its acknowledgement ends nothing.
    const std::vector<int> zero = {0};
    setSlot(QString::fromLatin1(kFinish), 0, zero.data(), 1);
    finish(false, QStringLiteral("Response timeout."));
}

// ---- CommCheck ----

CommCheck::CommCheck(QString, QWidget* parent) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 4, 5);
    countEdit = new QLineEdit(widget);
    progress = new QProgressBar(widget);
    progress->setRange(0, 100);
    goBtn = new QPushButton(QStringLiteral("Go"), widget);
    goBtn->setToolTip(QStringLiteral("Run check procedure"));
    const int side = goBtn->sizeHint().height();
    goBtn->setFixedSize(side, side);
    grid->addWidget(new QLabel(QStringLiteral("Count"), widget), 1, 0);
    grid->addWidget(countEdit, 1, 1, 1, 2);
    grid->addWidget(progress, 2, 1);
    grid->addWidget(goBtn, 2, 2);
    grid->setColumnStretch(1, 100);
    grid->setRowStretch(3, 1);
    progress->setValue(0);

    replyTimer = new QTimer(this);
    replyTimer->setSingleShot(true);
    connect(replyTimer, &QTimer::timeout, this, &CommCheck::timeout);
    connect(goBtn, &QPushButton::clicked, this, &CommCheck::start);
    connect(this, &Control::ackdl, this, &CommCheck::specialIndex);
}

CommCheck::~CommCheck() = default;

void CommCheck::start() {
    if (running) return;  // one check at a time
    bool ok = false;
    const int count = countEdit->text().toInt(&ok, 10);
    if (!ok) {
        qth_critical(widget, QStringLiteral("Error"),
                     QStringLiteral("Unknown Error. Invalid count"));
        return;
    }
    requestedCount = count;
    progress->setValue(0);
    sentCount = 0;
    running = true;
    handleProgress(0);
}

void CommCheck::handleProgress(int reply) {
    replyTimer->stop();
    if (!running) return;
    if (reply < 0) {
        running = false;
        setSlot(QStringLiteral("FirmwareUpdateEnable"), 0);
        qth_critical(widget, QStringLiteral("Error"),
                     QStringLiteral("Unknown Error. Please try again."));
        return;
    }
    if (sentCount < requestedCount) {
        static const std::vector<int> block = testBlock();
        setSlot(QStringLiteral("CommCheck"), 0, block.data(), static_cast<int>(block.size()));
        replyTimer->start(replyTimeoutMs);
        ++sentCount;
        progress->setValue(static_cast<int>(qint64(sentCount) * 100 / requestedCount));
        return;
    }
    running = false;
    qth_information(widget, QStringLiteral("Info"),
                    QStringLiteral("Communication Check successful"));
}

void CommCheck::specialIndex(const QString& name, int index, int length, int* val) {
    if (length < UC_ACK_VALUE_LEN || index != 0 || !running || name != QLatin1String("CommCheck"))
        return;
    handleProgress(val[0]);
}

void CommCheck::timeout() {
    if (!running) return;
    // The check ends here: a late acknowledgement must not start it up again.
    running = false;
    qth_critical(widget, QStringLiteral("Error"), QStringLiteral("Timeout!"));
}
