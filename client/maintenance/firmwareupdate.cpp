#include "client/maintenance/firmwareupdate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "base/telegram.h"
#include "client/controls/images/fileopen.xpm"
#include "util/qthelpers.h"

namespace {

const char kEnableName[] = "FirmwareUpdateEnable";

struct KindRule {
    const char* part;
    int kind;
};
// The first part the path contains decides; the order matters where one name
// holds another.
const KindRule kKindRules[] = {
    {"tdceval_dsp.ldr", 7},   {"quarn_tdc.bit", 1},     {"tdc_fpga.bit", 2},
    {"dimm_dac_fpga.bit", 2}, {"dimm_adc_fpga.bit", 3}, {"tdceval_dsp_bootloader.ldr", 5},
    {"quarn_appl.bit", 1},    {"generic_dsp1.ldr", 7},
};

struct UploadRule {
    int kind;
    const char* name;
};
const UploadRule kUploadNames[] = {
    {1, "FirmwareFpgaUpdate"},     {2, "FirmwareFpgaSlave1Update"}, {3, "FirmwareFpgaSlave2Update"},
    {5, "FirmwareDsp1BootUpdate"}, {7, "FirmwareDspUpdate"},
};

// The information names: the text each fills and where it is shown.
struct InfoName {
    const char* name;
    int code;
    bool version;
    int row;
};
const InfoName kInfoNames[] = {
    {"Dsp1Product", 7, false, 5},           {"Dsp1Version", 7, true, 5},
    {"Dsp2Product", 8, false, 6},           {"Dsp2Version", 8, true, 6},
    {"Dsp3Product", 9, false, 7},           {"Dsp3Version", 9, true, 7},
    {"Fpga1Product", 1, false, 8},          {"Fpga1Version", 1, true, 8},
    {"Fpga2Product", 2, false, 9},          {"Fpga2Version", 2, true, 9},
    {"Fpga3Product", 3, false, 10},         {"Fpga3Version", 3, true, 10},
    {"Dsp1FlashedProduct", 14, false, 13},  {"Dsp1FlashedVersion", 14, true, 13},
    {"Dsp2FlashedProduct", 15, false, 14},  {"Dsp2FlashedVersion", 15, true, 14},
    {"Dsp3FlashedProduct", 16, false, 15},  {"Dsp3FlashedVersion", 16, true, 15},
    {"Fpga1FlashedProduct", 10, false, 16}, {"Fpga1FlashedVersion", 10, true, 16},
    {"Fpga2FlashedProduct", 11, false, 17}, {"Fpga2FlashedVersion", 11, true, 17},
    {"Fpga3FlashedProduct", 12, false, 18}, {"Fpga3FlashedVersion", 12, true, 18},
};

const InfoName* findInfo(const QString& name) {
    for (const InfoName& n : kInfoNames)
        if (name == QLatin1String(n.name)) return &n;
    return nullptr;
}

// Bytes past the end read as 0, so a cut header walks on without reading outside.
int byteAt(const QByteArray& d, qint64 pos) {
    return pos >= 0 && pos < d.size() ? static_cast<unsigned char>(d[static_cast<int>(pos)]) : 0;
}

int be16At(const QByteArray& d, qint64 pos) {
    return (byteAt(d, pos) << 8) | byteAt(d, pos + 1);
}

// n bytes from pos, up to the first zero byte, as Latin-1.
QString textAt(const QByteArray& d, qint64 pos, int n) {
    QByteArray out;
    for (int k = 0; k < n; ++k) {
        const int c = byteAt(d, pos + k);
        if (c == 0) break;
        out.append(static_cast<char>(c));
    }
    return QString::fromLatin1(out);
}

}  // namespace

FirmwareUpdate::FirmwareUpdate(QString, QWidget* parent) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* outer = new QVBoxLayout(widget);
    auto* fileGrid = new QGridLayout;
    infoArea = new QWidget(widget);
    auto* infoGrid = new QGridLayout(infoArea);
    qth_setLayoutParams(fileGrid, 3, 5);
    qth_setLayoutParams(infoGrid, 3, 5);
    // Texts of one row that stand closer than a few word spaces read as one phrase
    // ("Product: Version:"); the columns stand apart as columns.
    infoGrid->setHorizontalSpacing(
        infoArea->fontMetrics().horizontalAdvance(QLatin1String(kColumnGap)));
    outer->addLayout(fileGrid, 100);
    outer->addWidget(infoArea, 1);

    fileEdit = new QLineEdit(widget);
    fileEdit->setReadOnly(true);
    // The chosen path shows whole, its folder with the file name, and the row below
    // says what it holds however the path came into the field.
    connect(fileEdit, &QLineEdit::textChanged, this, [this] {
        fileEdit->setMinimumWidth(qth_fieldWidthFor(fileEdit, fileEdit->text()));
        showChosenFile();
    });
    selectBtn = new QPushButton(widget);
    selectBtn->setIcon(qth_makeIcon(fileopen));
    selectBtn->setToolTip(QStringLiteral("Select firmware file"));
    progress = new QProgressBar(widget);
    progress->setRange(0, 100);
    goBtn = new QPushButton(QStringLiteral("Go"), widget);
    goBtn->setToolTip(QStringLiteral("Run update procedure"));
    const int side = goBtn->sizeHint().height();
    for (QPushButton* b : {selectBtn, goBtn}) b->setFixedSize(side, side);
    fileGrid->addWidget(new QLabel(QStringLiteral("File"), widget), 1, 0);
    fileGrid->addWidget(fileEdit, 1, 1);
    fileGrid->addWidget(selectBtn, 1, 2);
    fileGrid->addWidget(progress, 2, 1);
    fileGrid->addWidget(goBtn, 2, 2);
    // Reads 0 % rather than looking like an empty entry field.
    progress->setValue(0);

    const auto label = [this](const QString& text) { return new QLabel(text, widget); };
    const char* const heads[][3] = {{"Selected File:", "Product:", "Version:"},
                                    {"Active Software:", "Product:", "Version:"},
                                    {"Flashed Software:", "Product:", "Version:"}};
    const int headRows[] = {1, 4, 12};
    for (int h = 0; h < 3; ++h)
        for (int c = 0; c < 3; ++c)
            infoGrid->addWidget(label(QString::fromLatin1(heads[h][c])), headRows[h], c);
    for (int row : {3, 11})
        for (int c = 0; c < 3; ++c) infoGrid->addWidget(label(QStringLiteral(" ")), row, c);
    kindLabel = label(QString());
    productLabel = label(QString());
    versionLabel = label(QString());
    infoGrid->addWidget(kindLabel, 2, 0);
    infoGrid->addWidget(productLabel, 2, 1);
    infoGrid->addWidget(versionLabel, 2, 2);
    const char* const rowNames[] = {"DSP1:", "DSP2:", "DSP3:", "Fpga1:", "Fpga2:", "Fpga3:"};
    for (int k = 0; k < 6; ++k) {
        infoGrid->addWidget(label(QString::fromLatin1(rowNames[k])), 5 + k, 0);
        infoGrid->addWidget(label(QString::fromLatin1(rowNames[k])), 13 + k, 0);
    }
    for (const InfoName& n : kInfoNames) {
        QLabel* l = label(QStringLiteral("N/A"));
        infoGrid->addWidget(l, n.row, n.version ? 2 : 1);
        infoLabels.insert(QString::fromLatin1(n.name), l);
        (n.version ? versionLabels : productLabels)[n.code] = l;
    }

    replyTimer = new QTimer(this);
    replyTimer->setSingleShot(true);
    connect(selectBtn, &QPushButton::clicked, this, &FirmwareUpdate::selectFile);
    connect(goBtn, &QPushButton::clicked, this, &FirmwareUpdate::start);
    connect(replyTimer, &QTimer::timeout, this, &FirmwareUpdate::timeout);
    connect(this, &Control::ackdl, this, &FirmwareUpdate::specialIndex);
}

FirmwareUpdate::~FirmwareUpdate() = default;

int FirmwareUpdate::firmwareKind(const QString& path) {
    if (!path.contains(QLatin1String(".bit")) && !path.contains(QLatin1String(".ldr"))) return 0;
    for (const KindRule& r : kKindRules)
        if (path.contains(QLatin1String(r.part))) return r.kind;
    return 0;
}

QString FirmwareUpdate::uploadName(int kind) {
    for (const UploadRule& r : kUploadNames)
        if (r.kind == kind) return QString::fromLatin1(r.name);
    return QString();
}

FirmwareUpdate::FileInfo FirmwareUpdate::bitfileInfo(const QByteArray& d) {
    // Field lengths are 16 bits, so every position stays far inside 64 bits.
    const qint64 l0 = be16At(d, 0);
    const qint64 l1 = be16At(d, l0 + 2);
    const qint64 p = l0 + 4 + l1;
    const int n = be16At(d, p);
    QString design = textAt(d, p + 2, n);
    const int semicolon = design.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) design.truncate(semicolon);
    const qint64 q = p + 2 + n;
    const qint64 r = q + 3 + be16At(d, q + 1);
    const int dateLength = be16At(d, r + 1);
    const qint64 s = r + 3 + dateLength;
    const QString date = textAt(d, r + 3, dateLength);
    const QString time = textAt(d, s + 3, be16At(d, s + 1));
    return {design, date + QLatin1Char(',') + time};
}

QByteArray FirmwareUpdate::loaderBytes(const QByteArray& file) {
    if (file.size() > 2) return file;
    QByteArray out;
    int pos = 0;
    while (pos < file.size()) {
        // A text line of at most 9 characters; a longer one goes on as the next.
        QByteArray line;
        while (pos < file.size() && file[pos] != '\n' && line.size() < 9) line.append(file[pos++]);
        if (pos < file.size() && file[pos] == '\n' && line.size() < 9) ++pos;
        out.append(static_cast<char>(line.trimmed().toUInt(nullptr, 16) & 0xFF));
    }
    out.append('\0');
    return out;
}

QString FirmwareUpdate::loaderProduct(const QByteArray& bytes) {
    static const QByteArray marker("DspProduct:");
    const int at = bytes.lastIndexOf(marker);
    if (at < 0) return QStringLiteral("N/A");
    return textAt(bytes, at + marker.size(), 17);
}

QString FirmwareUpdate::getFileDate(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QString();
    const QDateTime t = info.lastModified();
    QString text = t.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(',') +
                   t.toString(QStringLiteral("hh:mm:ss"));
    // The controller's version field expects exactly this padding: 24 characters
    // for the usual 19, not 28.
    int blanks = 0;
    while (text.size() < 28) {
        text.append(QLatin1Char(' '));
        ++blanks;
        if (blanks >= 28 - text.size()) break;
    }
    return text;
}

bool FirmwareUpdate::checkLoaderfileFormat(const QString& path, bool* binary) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return false;
    const QByteArray data = f.readAll();
    if (binary) *binary = data.size() > 2;
    return true;
}

void FirmwareUpdate::retrieveBitfileInfo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0) {
        productLabel->setText(QStringLiteral("N/A"));
        versionLabel->setText(QStringLiteral("N/A"));
        return;
    }
    const FileInfo info = bitfileInfo(f.readAll());
    kindLabel->setText(QStringLiteral("FPGA:"));
    productLabel->setText(info.product);
    versionLabel->setText(info.version);
}

void FirmwareUpdate::retrieveLoaderfileInfo(const QString& path) {
    bool binary = false;
    if (!checkLoaderfileFormat(path, &binary)) {
        productLabel->setText(QStringLiteral("unknown format"));
        versionLabel->setText(QStringLiteral("unknown format"));
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0) {
        productLabel->setText(QStringLiteral("file error"));
        versionLabel->setText(QStringLiteral("file error"));
        return;
    }
    const QByteArray bytes = loaderBytes(f.readAll());
    kindLabel->setText(QStringLiteral("DSP:"));
    productLabel->setText(loaderProduct(bytes));
    versionLabel->setText(getFileDate(path));
}

void FirmwareUpdate::selectFile() {
    QString path =
        qth_getOpenFileName(widget, QStringLiteral("Select Firmware File"), fileEdit->text(),
                            QStringLiteral("FPGA files (*.bit);;DSP files (*.ldr);;All "
                                           "files (*)"));
    if (path.isEmpty()) path = fileEdit->text();
    // The same path again is read again: the file may have changed since.
    path = QDir::toNativeSeparators(path);
    if (path == fileEdit->text())
        showChosenFile();
    else
        fileEdit->setText(path);
}

void FirmwareUpdate::showChosenFile() {
    const QString path = fileEdit->text();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("ldr"))
        retrieveLoaderfileInfo(path);
    else if (suffix == QLatin1String("bit"))
        retrieveBitfileInfo(path);
    else
        kindLabel->clear();
}

void FirmwareUpdate::start() {
    // A second start while blocks are in flight would mix two uploads on one index run.
    if (isUploading()) return;
    const QString path = fileEdit->text();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qth_critical(widget, QStringLiteral("Error"), QStringLiteral("Can't open file"));
        return;
    }
    if (f.size() == 0) {
        qth_critical(widget, QStringLiteral("Error"), QStringLiteral("File is empty"));
        return;
    }
    const int kind = firmwareKind(path);
    if (kind == 0) {
        QStringList names;
        for (const KindRule& r : kKindRules) names << QString::fromLatin1(r.part);
        qth_critical(widget, QStringLiteral("Error"),
                     QStringLiteral("Invalid Type: the file's name must contain one of %1 "
                                    "(small letters as given).")
                         .arg(names.join(QStringLiteral(", "))));
        return;
    }
    QByteArray data = f.readAll();
    f.close();
    data.append("DspVersion:");
    for (QChar c : getFileDate(path)) data.append(c.unicode() > 255 ? '\0' : char(c.unicode()));
    const bool isFpga = kind == 1 || kind == 2 || kind == 3;
    const QString question = QStringLiteral("Bytes read: %1. ").arg(data.size()) +
                             (isFpga ? QStringLiteral("Ready to update FPGA Firmware?")
                                     : QStringLiteral("Ready to update DSP Firmware?"));
    // Nothing of the upload exists until the user agrees: an acknowledgement that
    // comes while the question is open finds no upload to go on with.
    if (qth_question(widget, QStringLiteral("Info"), question,
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    firmwareKindValue = kind;
    uploadData = data;
    progress->setValue(0);
    setSlot(QString::fromLatin1(kEnableName), kUpdateEnableGuard);
    byteOffset = 0;
    blockCount = 0;
    handleProgress(0);
}

void FirmwareUpdate::endUpload() {
    replyTimer->stop();
    uploadData.clear();
    setSlot(QString::fromLatin1(kEnableName), 0);
}

void FirmwareUpdate::handleProgress(int reply) {
    replyTimer->stop();
    if (uploadData.isEmpty()) return;
    if (reply < 0) {
        endUpload();
        const QString text = reply == -2   ? QStringLiteral("Verify Error. Please try again.")
                             : reply == -3 ? QStringLiteral("Wrong Firmware File")
                                           : QStringLiteral("Unknown Error. Please try again.");
        qth_critical(widget, QStringLiteral("Error"), text);
        return;
    }
    if (byteOffset >= uploadData.size()) {
        endUpload();
        qth_information(widget, QStringLiteral("Info"), QStringLiteral("Update successful"));
        return;
    }
    sendNextBlock();
}

void FirmwareUpdate::sendNextBlock() {
    unsigned char block[kBlockBytes];
    std::memset(block, 0xFF, sizeof block);
    const int n = std::min(kBlockBytes, uploadData.size() - byteOffset);
    std::memcpy(block, uploadData.constData() + byteOffset, static_cast<size_t>(n));
    byteOffset += n;
    int words[kBlockBytes / 4];
    for (int w = 0; w < kBlockBytes / 4; ++w)
        words[w] =
            static_cast<int>(uint32_t(block[4 * w]) | uint32_t(block[4 * w + 1]) << 8 |
                             uint32_t(block[4 * w + 2]) << 16 | uint32_t(block[4 * w + 3]) << 24);
    setSlot(uploadName(firmwareKindValue), blockCount, words, kBlockBytes / 4);
    replyTimer->start(replyTimeoutMs);
    ++blockCount;
    // Counted rounded up, so a file shorter than one block is one block, not none.
    const int blocks = (uploadData.size() + kBlockBytes - 1) / kBlockBytes;
    const int percent = blockCount * 100 / blocks;
    if (percent <= 100) progress->setValue(percent);
}

void FirmwareUpdate::specialIndex(const QString& name, int index, int length, int* val) {
    if (length < UC_ACK_VALUE_LEN) return;  // no value word to read
    if (const InfoName* info = findInfo(name)) {
        if (info->version)
            handleVersion(info->code, index, val[0]);
        else
            handleProduct(info->code, index, val[0]);
        return;
    }
    // Only the acknowledgement of the block in flight goes on: a duplicate, a late
    // one or one of another upload name would send a block the controller did not ask for.
    if (!isUploading() || blockCount == 0 || name != uploadName(firmwareKindValue) ||
        index != blockCount - 1)
        return;
    handleProgress(val[0]);
}

void FirmwareUpdate::storeText(TextBuffer& buffer, QLabel* label, int index, int word) {
    if (index < 0 || index > 6 || !label) return;
    for (int k = 0; k < 4; ++k) buffer[4 * index + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    buffer[28] = '\0';
    // A processor the controller does not have reports no text: it reads as before
    // the first reply.
    const QString text = QString::fromLatin1(buffer.data());
    label->setText(text.isEmpty() ? QStringLiteral("N/A") : text);
}

void FirmwareUpdate::handleVersion(int code, int index, int word) {
    if (code < 0 || code >= static_cast<int>(versions.size())) return;
    storeText(versions[code], versionLabels[code], index, word);
}

void FirmwareUpdate::handleProduct(int code, int index, int word) {
    if (code < 0 || code >= static_cast<int>(products.size())) return;
    storeText(products[code], productLabels[code], index, word);
}

void FirmwareUpdate::timeout() {
    if (!isUploading()) return;
    endUpload();
    qth_critical(widget, QStringLiteral("Error"), QStringLiteral("Timeout. Please try again."));
}
