// "Disc Writer": recording into record files and text forms, fragments, file
// naming and the replay of record files.
#include "display/recording/discwriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QActionGroup>
#include <QComboBox>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/algo.h"
#include "base/tdc56.h"
#include "display/detail/writericons.h"
#include "util/qthelpers.h"

namespace {

GPlugin* discWriterFactory(QWidget* parent, QString name) {
    return new DiscWriterPlugin(parent, std::move(name));
}

const char* const FILE_FILTER = "Textfiles (*.txt);;All files (*)";
const char* const MODE_TIP =
    "File format of output file.\n"
    "decimal: human readable, in physical units\n"
    "hex:     human readable, hexadecimal, raw data\n"
    "binary:  fast recording, can be read back,\n"
    "debug:   like hex with additional debug data.";

// An option value that reads as a decimal integer.
bool intValue(const QString& text, int* v) {
    bool ok = false;
    *v = text.trimmed().toInt(&ok, 10);
    return ok;
}

std::string hex32(int32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", static_cast<uint32_t>(v));
    return b;
}

// A value as a signed number in lowercase hexadecimal: -16 is "-10".
std::string signedHex(int32_t v) {
    char b[16];
    // Widened to 64 bits because the lowest int32 has no positive counterpart in 32 bits;
    // -2147483648 becomes -80000000.
    const int64_t w = v;
    std::snprintf(b, sizeof b, "%s%" PRIx64, w < 0 ? "-" : "",
                  static_cast<uint64_t>(w < 0 ? -w : w));
    return b;
}

// The default output name: only the instance name is reworked, so the name
// never leaves the snapshot folder.
QString defaultOutName(const QString& instance) {
    // An instance named "a/b c" gives a_b-c.txt; without a snapshot folder the name is relative to
    // the working directory.
    QString base = instance;
    base.replace(QLatin1Char(' '), QLatin1Char('-'));
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder =
        GPlugin::_prefs && GPlugin::_prefs->imagePath ? *GPlugin::_prefs->imagePath : QString();
    QString name;
    if (!folder.isEmpty()) name = folder + QLatin1Char('/');
    return name + base + QStringLiteral(".txt");
}

// The base unit of a code and its prefix factor. A code without a valid
// prefix (0, the value of an item never announced) counts as unprefixed: its
// factor of 0 would turn every value into 0.
std::string baseUnit(int code, double* factor) {
    const std::string unit = qth_q2s(QString::fromUtf8(algoGetBaseUnit(code, nullptr, factor)));
    if (*factor == 0) *factor = 1;
    return unit;
}

QString snapshotFolder() {
    return GPlugin::_prefs && GPlugin::_prefs->imagePath ? *GPlugin::_prefs->imagePath : QString();
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as a taken
// name.
bool exists(const QString& path) {
    struct stat st;
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

QToolButton* iconButton(QWidget* parent, const char* const* xpm, const QString& tip,
                        bool checkable) {
    auto* b = new QToolButton(parent);
    b->setIcon(qth_makeIcon(xpm));
    b->setToolTip(tip);
    b->setCheckable(checkable);
    return b;
}

}  // namespace

namespace discwriter {
const GPlugin::PluginDescriptor discWriterDescriptor(
    QStringLiteral("Disc Writer"),
    QStringLiteral("Saves data stream to disk or replays saved file."), 0x1010, discWriterFactory);
}  // namespace discwriter

// Indexed by the record type, so the order must follow the type numbers; an entry out of place
// would mislabel the debug output.
const char* const recordTypeNames[DISC_RECORD_TYPES] = {
    "Data",    "Index",   "Init",      "Order", "Encoding", "Binning", "RangeX",  "RangeY",
    "OffsetX", "OffsetY", "OffsetV",   "PhysX", "PhysY",    "Physval", "Trigger", "Rotation",
    "UnitX",   "UnitVal", "Timestamp", "PhysZ", "OffsetZ",  "UnitZ",   "RangeZ",
};

const char* recordTypeName(int type) {
    return type >= 0 && type < DISC_RECORD_TYPES ? recordTypeNames[type] : "-invalid-";
}

// Reads the layout writeRecord produces for binary record files: a type word, a count word for
// Data and Timestamp alone, then the payload, which is one word for the other types. The end of
// the file counts as End only before a type word; later it makes the record Truncated. The buffer
// grows but never shrinks, so count alone tells how many of its words belong to this record.
RecordRead readDiscRecord(RecordIn& in, int32_t* type, std::vector<int32_t>* words,
                          int32_t* count) {
    unsigned char b[4];
    const size_t got = in.read(b, 4);
    if (got == 0) return RecordRead::End;
    if (got < 4) return RecordRead::Truncated;
    *type = recordWord(b);
    int32_t n = 1;
    if (*type == RecData || *type == RecTimestamp) {
        if (in.read(b, 4) < 4) return RecordRead::Truncated;
        n = recordWord(b);
        if (n < 0) return RecordRead::BadLength;
    }
    *count = n;
    // A record takes what its writer wrote, any length. The buffer grows by
    // what the file really holds, so a spoilt count costs no more memory than
    // the file's own size.
    constexpr int32_t chunk = 1 << 16;
    std::vector<unsigned char> raw;
    // A count of 200000 is read as three pieces of 65536 words and one of 3392; the buffer is
    // enlarged only after a piece has really been read.
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(chunk, n - done);
        raw.resize(static_cast<size_t>(m) * 4);
        if (in.read(raw.data(), raw.size()) < raw.size()) return RecordRead::Truncated;
        if (words->size() < static_cast<size_t>(done + m)) words->resize(done + m);
        for (int32_t k = 0; k < m; ++k) (*words)[done + k] = recordWord(raw.data() + 4 * k);
        done += m;
    }
    // A negative type ends the reading like the end of the file. The test comes after the payload,
    // so such a type without its word is still reported as Truncated.
    if (*type < 0) return RecordRead::End;
    return RecordRead::Ok;
}

// ------------------------------------------------------------ DiscWriterPlugin

DiscWriterPlugin::DiscWriterPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &discwriter::discWriterDescriptor),
      readBuffer(DISC_READ_BUFFER),
      decoder(tdc56Init()),
      lastRecordTime(QTime::currentTime()) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, *_prefs->spacing);

    readBtn = new QPushButton(tr("Read"), frame);
    readBtn->setCheckable(true);
    readBtn->setEnabled(false);
    readBtn->setToolTip(tr("Start reading data from file."));
    readBtn->hide();
    const int side = readBtn->sizeHint().height();
    selInBtn = iconButton(frame, writerOpen_xpm, tr("Select file for reading."), false);
    selInBtn->hide();
    writeBtn = iconButton(frame, writerRecord_xpm, tr("Write all data to output file."), true);
    selOutBtn = iconButton(frame, writerOpen_xpm, tr("Select file for writing."), false);
    blockBtn = iconButton(frame, writerBlock_xpm, tr("Cut off further data processing."), true);
    blockBtn->hide();
    fragBtn = iconButton(frame, writerFragment_xpm, tr("Fragment data stream into multiple files."),
                         true);
    fragBtn->hide();
    for (QToolButton* b : {selInBtn, writeBtn, selOutBtn, blockBtn, fragBtn})
        b->setFixedSize(side, side);
    modeCombo = new QComboBox(frame);
    modeCombo->setFixedWidth(120);
    modeCombo->addItems({QStringLiteral("decimal"), QStringLiteral("hex"), QStringLiteral("binary"),
                         QStringLiteral("debug")});
    modeCombo->setCurrentIndex(0);
    modeCombo->setToolTip(QString::fromLatin1(MODE_TIP));

    grid->addWidget(readBtn, 0, 0);
    grid->addWidget(selInBtn, 0, 1);
    grid->addWidget(writeBtn, 1, 0);
    auto* row = new QHBoxLayout;
    qth_setLayoutParams(row, 0, *_prefs->spacing);
    row->addWidget(selOutBtn);
    row->addWidget(fragBtn);
    row->addWidget(blockBtn);
    grid->addLayout(row, 1, 1, 1, 2);
    grid->addWidget(modeCombo, 1, 4);
    grid->setColumnStretch(3, 1000);

    connect(readBtn, &QPushButton::toggled, this, &DiscWriterPlugin::startRead);
    connect(selInBtn, &QToolButton::clicked, this, &DiscWriterPlugin::selectInFile);
    connect(writeBtn, &QToolButton::toggled, this, &DiscWriterPlugin::startWrite);
    connect(selOutBtn, &QToolButton::clicked, this, &DiscWriterPlugin::selectOutFile);
    connect(blockBtn, &QToolButton::toggled, this, &DiscWriterPlugin::block);
    connect(fragBtn, &QToolButton::toggled, this, &DiscWriterPlugin::fragment);
    new MobileToolTip(this, frame);

    // Has no Qt parent, so the destructor must delete it.
    menu = new QMenu;
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    menuOff = menu->addAction(tr("Off"));
    menuPermanent = menu->addAction(tr("Permanent"));
    menuPerFrame = menu->addAction(tr("Per Frame"));
    for (QAction* a : {menuOff, menuPermanent, menuPerFrame}) {
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, &DiscWriterPlugin::teleMenuAction);
    }
    menuOff->setChecked(true);

    // startRead starts it with an interval of 0, so doRead runs whenever the event loop has
    // nothing else to do.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &DiscWriterPlugin::doRead);

    outName = defaultOutName(this->name);
}

DiscWriterPlugin::~DiscWriterPlugin() {
    timer->stop();
    writing = false;
    if (out) {
        // No message box from a destructor: the file is closed as well as it goes.
        const bool ok = out->close();
        if (ok && out->position() == 0 && out->created()) ::unlink(out->path().toLocal8Bit());
        out.reset();
    }
    tdc56DeInit(decoder);
    delete menu;
    delete frame;
}

QWidget* DiscWriterPlugin::getWidget() {
    return frame;
}

QString DiscWriterPlugin::getToolTip(const QPoint&) const {
    QString tip;
    if (out)
        tip = tr("Writer: %1\n  %2 records written\n").arg(outName).arg(wordsWritten);
    else
        tip = tr("Writer: -\n");
    if (in.isOpen())
        tip += tr("Reader: %1\n  recorded %2\n  %3 records read")
                   .arg(inName, QLocale().toString(recordedDate, QLocale::ShortFormat))
                   .arg(wordsRead);
    else
        tip += tr("Reader: -");
    return tip;
}

QMenu* DiscWriterPlugin::getForeignMenu() const {
    return menu;
}

// A search without an asking plug-in is answered with this writer's own name and pointer; one that
// names a plug-in gets no answer.
void DiscWriterPlugin::checkForPartner(QString, GPlugin* asking) {
    if (!asking) emit searchPartner(name, this);
}

// Keys match in any case. description and decoding take text; the other keys need a decimal
// integer and are ignored without one. The display keys work one way: displayread, displayblock
// and displayfragment can only show what the constructor hid, displaymode and displayany can only
// hide.
void DiscWriterPlugin::setOption(QString key, QString value) {
    key = key.toLower();
    int v = 0;
    const bool isInt = intValue(value, &v);
    if (key == QLatin1String("description")) {
        description = value;
    } else if (key == QLatin1String("decoding")) {
        const QString d = value.trimmed().toLower();
        if (d == QLatin1String("int32") || d == QLatin1String("int56tdc")) {
            // A forced decoding holds against the stream, because setMetaInt leaves effEncoding
            // alone while this is set. Any other word lifts the force, and effEncoding then keeps
            // its value until the next Encoding item.
            decodingForced = true;
            effEncoding = d == QLatin1String("int32") ? GPlugin::Int32 : GPlugin::Int56Tdc;
        } else {
            decodingForced = false;
        }
    } else if (!isInt) {
        return;
    } else if (key == QLatin1String("displayread")) {
        if (v != 0) {
            readBtn->show();
            selInBtn->show();
        }
    } else if (key == QLatin1String("displayblock")) {
        if (v != 0) blockBtn->show();
    } else if (key == QLatin1String("displayfragment")) {
        if (v != 0) fragBtn->show();
    } else if (key == QLatin1String("displaymode")) {
        if (v == 0) modeCombo->hide();
    } else if (key == QLatin1String("displayany")) {
        if (v == 0) frame->hide();
    } else if (key == QLatin1String("fragment")) {
        if (v != 0) fragment(true);
    } else if (key == QLatin1String("twocolumn")) {
        twoColumn = v != 0;
    } else if (key == QLatin1String("textheader")) {
        textHeader = v != 0;
    } else if (key == QLatin1String("floataccuracy")) {
        floatAccuracy = v;
    }
}

// ---- metadata

int DiscWriterPlugin::meta(int type, int fallback) const {
    // described is set by startRead to the table that fits the data at hand: forwarded during a
    // replay, live otherwise. An item never announced gives the caller's fallback.
    return described[type].known ? described[type].value : fallback;
}

// Entry for the items of the live stream. The live table is kept up to date during a replay too,
// since refreshMeta sends its values once the replay has ended; until then the item is neither
// recorded nor passed on.
void DiscWriterPlugin::setMeta(int type, int value) {
    live[type] = {value, true};
    if (reading) return;
    setMetaInt(type, value);
}

// Looks at forwarded, which live and replayed items both go through. An encoding not yet known
// counts as one word per point.
int DiscWriterPlugin::pointWords() const {
    const Meta& e = forwarded[RecEncoding];
    return e.known ? GPlugin::pointWords(e.value) : 1;
}

// Common path of live and replayed items. The file gets a record only if the value differs from
// the one last forwarded, while passOn runs for every call: a Binning of 2 sent twice is recorded
// once and passed on twice.
void DiscWriterPlugin::setMetaInt(int type, int value) {
    // The refresh sends the live table first, so an item it brings back is not
    // recorded twice.
    if (refreshPending) refreshMeta();
    const bool changed = !forwarded[type].known || forwarded[type].value != value;
    forwarded[type] = {value, true};
    if (type == RecOrder || type == RecRangeX || type == RecRangeY || type == RecRangeZ)
        maintainFrameSize();
    if (changed) writeRecord(type, 1, &value, 0);
    if (type == RecEncoding && !decodingForced) effEncoding = value;
    passOn(type, value);
    // Handled only now, after the item has been passed on, so a full disk costs the recording but
    // not the display.
    if (writeFailed) stopOnWriteError();
}

// The calls name GPlugin to go past any override of this class. Data and Init have their own ways
// through setDataInt and initInt; Index and Timestamp are not passed on.
void DiscWriterPlugin::passOn(int type, int v) {
    switch (type) {
        case RecOrder:
            GPlugin::setDataOrder(static_cast<GPlugin::DataOrder>(v));
            break;
        case RecEncoding:
            GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(v));
            break;
        case RecBinning:
            GPlugin::setDataBinning(v);
            break;
        case RecRangeX:
            GPlugin::setDataRangeX(v);
            break;
        case RecRangeY:
            GPlugin::setDataRangeY(v);
            break;
        case RecOffsetX:
            GPlugin::setDataOffsetX(v);
            break;
        case RecOffsetY:
            GPlugin::setDataOffsetY(v);
            break;
        case RecOffsetV:
            GPlugin::setDataOffsetVal(v);
            break;
        case RecPhysX:
            GPlugin::setDataPhysX(v);
            break;
        case RecPhysY:
            GPlugin::setDataPhysY(v);
            break;
        case RecPhysVal:
            GPlugin::setDataPhysVal(v);
            break;
        case RecTrigger:
            GPlugin::setDataTrigger(static_cast<GPlugin::DataTrigger>(v));
            break;
        case RecRotation:
            GPlugin::setDataRotation(v);
            break;
        case RecUnitX:
            GPlugin::setDataUnitX(v);
            break;
        case RecUnitVal:
            GPlugin::setDataUnitVal(v);
            break;
        case RecPhysZ:
            GPlugin::setDataPhysZ(v);
            break;
        case RecOffsetZ:
            GPlugin::setDataOffsetZ(v);
            break;
        case RecUnitZ:
            GPlugin::setDataUnitZ(v);
            break;
        case RecRangeZ:
            GPlugin::setDataRangeZ(v);
            break;
        default:
            break;
    }
}

void DiscWriterPlugin::init() {
    live[RecInit] = {0, true};
    if (reading) return;
    initInt();
}

// With fragmenting on, an Init starts a new file, but only if the current one holds data, so
// several in a row do not leave a trail of files without any. The file is changed before the
// record is written, which puts this Init into the new file and not at the tail of the old one.
void DiscWriterPlugin::initInt() {
    forwarded[RecInit] = {0, true};
    if (refreshPending) refreshMeta();
    if (writing && fragmenting && out && wordsWritten > 0) openOutFile(getNextFrameFilename());
    const int32_t zero = 0;
    writeRecord(RecInit, 1, &zero, 0);
    GPlugin::init();
    if (writeFailed) stopOnWriteError();
}

// Sends the live table through the path of replayed records, in index order, so Init goes out
// ahead of Order and the rest. The flag must be cleared first: initInt and setMetaInt test it and
// would otherwise call back here without end.
void DiscWriterPlugin::refreshMeta() {
    refreshPending = false;
    for (int k = 0; k < DISC_RECORD_TYPES; ++k)
        if (live[k].known) processRecord(k, &live[k].value, 0);
}

// Works out how many points make one frame, for setDataInt to start a file at each; -1 means that
// data is not split. Cyclic takes the X range alone, ForFor and BackBack take X times Y, ForBack
// and backFor twice that: 512 by 256 gives 131072 or 262144. If the order, the X range or a Y
// range that is needed is unknown, the size stays -1.
void DiscWriterPlugin::maintainFrameSize() {
    if (!fragmenting) {
        frameSize = -1;
        return;
    }
    frameSize = -1;
    if (!described[RecOrder].known || !described[RecRangeX].known) return;
    // Multiplied in 64 bits: 65536 by 65536 comes to 4294967296, which the range test at the end
    // can then turn down.
    const int64_t rx = described[RecRangeX].value;
    const bool ry = described[RecRangeY].known;
    const int64_t y = described[RecRangeY].value;
    int64_t f = -1;
    switch (described[RecOrder].value) {
        case GPlugin::Cyclic:
            f = rx;
            break;
        case GPlugin::ForFor:
        case GPlugin::BackBack:
            f = ry ? rx * y : -1;
            break;
        case GPlugin::ForBack:
        case GPlugin::backFor:
            f = ry ? 2 * rx * y : -1;
            break;
        default:
            f = -1;
            break;
    }
    // A product beyond the int range has no frame that fits a file's counters.
    frameSize = f > 0 && f <= INT32_MAX ? static_cast<int32_t>(f) : -1;
}

// ---- data

void DiscWriterPlugin::setData(const int* data, int count, int index) {
    // Live data is dropped during a replay, so the two streams do not mix; the replay calls
    // setDataInt directly.
    if (reading) return;
    setDataInt(data, count, index);
}

void DiscWriterPlugin::setDataInt(const int* data, int count, int index) {
    if (refreshPending) refreshMeta();
    if (!writing) {
        GPlugin::setData(data, count, index);
        return;
    }
    const int32_t* w = reinterpret_cast<const int32_t*>(data);
    // A block of points: a record holds all their words.
    const int64_t k = pointWords();
    // Points times words per point can pass the int range, so the product is formed in 64 bits and
    // capped.
    const auto words = [k](int64_t points) {
        return static_cast<int>(std::min<int64_t>(points * k, INT_MAX));
    };
    // Without a frame size the block goes out whole, as an Index record with its first point and
    // then the Data record. The replay needs them in this order, since it places data at the index
    // it read last.
    if (frameSize <= 0) {
        int32_t idx = index;
        writeRecord(RecIndex, 1, &idx, 0);
        writeRecord(RecData, count > 0 ? words(count) : count, w, index);
    } else if (count > 0) {
        const int64_t f = frameSize;
        int64_t done = 0;
        // Cuts the block at multiples of the frame size. With a frame of 1000, 300 points from
        // index 900 give 100 points for the current file and 200 from index 1000 for a new one.
        // writing is tested in each round because openOutFile may end the recording.
        while (done < count && writing) {
            const int64_t d = static_cast<int64_t>(index) + done;
            int64_t mod = d % f;
            // The remainder of a negative index is negative in C++; index -1 in a frame of 1000
            // becomes place 999, with one point left in that frame.
            if (mod < 0) mod += f;
            const int64_t n = std::min<int64_t>(f - mod, count - done);
            // A fresh file has no data words yet, so a block that begins on a frame limit right
            // after the start does not open a second file.
            if (mod == 0 && wordsWritten > 0) openOutFile(getNextFrameFilename());
            if (!out) break;
            const int32_t idx = static_cast<int32_t>(d);
            writeRecord(RecIndex, 1, &idx, 0);
            writeRecord(RecData, words(n), w + done * k, idx);
            done += n;
        }
    }
    // Blocking takes effect only while a recording runs; without one the data goes on whatever the
    // button says.
    if (!(blocking && writing)) GPlugin::setData(data, count, index);
    if (writeFailed) stopOnWriteError();
}

// ---- the forms of a record

void DiscWriterPlugin::writeText(const std::string& text) {
    if (!out->write(text)) writeFailed = true;
}

// Writes one record in the form of the current mode. A failure only sets writeFailed, which
// silences further records until the outer method calls stopOnWriteError; stopping in here would
// take the file away from callers that still use it.
void DiscWriterPlugin::writeRecord(int type, int count, const int32_t* words, int index) {
    if (!writing || !out || writeFailed) return;
    if (type == RecData) wordsWritten += count > 0 ? count : 0;
    switch (mode) {
        case Binary:
            // A file of events has no record structure. Items are left out, and data goes in as
            // bare events, or as bare words if the encoding has changed since the file was opened.
            if (tdcFile) {
                if (type != RecData) return;
                if (effEncoding == GPlugin::Int56Tdc) {
                    writeEvents(words, count);
                } else {
                    for (int k = 0; k < count; ++k) out->putInt32(words[k]);
                }
            } else {
                // Just the types of variable length carry a count; readDiscRecord expects it for
                // the same two.
                out->putInt32(type);
                if (type == RecData || type == RecTimestamp) {
                    out->putInt32(count);
                    for (int k = 0; k < count; ++k) out->putInt32(words[k]);
                } else {
                    out->putInt32(words[0]);
                }
            }
            if (out->failed()) writeFailed = true;
            return;
        case Hex:
            // Items leave no trace in this form. Each data word takes one line, so -1 reads
            // ffffffff.
            if (type != RecData) return;
            if (effEncoding == GPlugin::Int56Tdc) {
                writeEvents(words, count);
            } else {
                std::string text;
                for (int k = 0; k < count; ++k) text += hex32(words[k]) + '\n';
                writeText(text);
            }
            return;
        case Decimal:
            if (type == RecData) {
                if (effEncoding == GPlugin::Int56Tdc) {
                    writeEvents(words, count);
                } else {
                    writeDecimal(words, count, index);
                }
            } else if (headerWritten &&
                       (type == RecPhysX || type == RecUnitX || type == RecUnitVal)) {
                // A new physical size or unit makes the earlier header untrue, so another one goes
                // into the text at this point. Before the first header nothing is needed, as
                // writeDecimal writes it with the values then current.
                writeTextHeader();
            }
            return;
        case Debug: {
            std::string text;
            if (type == RecData || type == RecTimestamp) {
                const QTime now = QTime::currentTime();
                int ms = lastRecordTime.msecsTo(now);
                // Past midnight the difference is negative: from 23:59:59.900 to 00:00:00.100 it
                // is -86399800 ms, and a day added gives 200.
                if (ms < 0) ms += 86400000;
                lastRecordTime = now;
                text += "TimeDiff=" + std::to_string(ms) + '\n';
                text += std::string(recordTypeName(type)) + " Count=" + hex32(count) + '\n';
                for (int k = 0; k < count; ++k) text += hex32(words[k]) + '\n';
            } else {
                text += std::string(recordTypeName(type)) + '=' + signedHex(words[0]) + '\n';
            }
            writeText(text);
            return;
        }
        default:
            return;
    }
}

void DiscWriterPlugin::writeEvents(const int32_t* words, int count) {
    // Shared by the writers of a thread; what it holds is valid only within one round of the loop
    // below.
    static thread_local std::vector<PpTimest> events(TDC56_RING_SIZE);
    std::string text;
    // One piece at most fills the ring, so no event is lost.
    for (int done = 0; done < count; done += TDC56_RING_SIZE) {
        const int n = std::min(TDC56_RING_SIZE, count - done);
        tdc56Decode(decoder, reinterpret_cast<const uint32_t*>(words + done), n);
        const int got = tdc56Pop(decoder, events.data());
        for (int k = 0; k < got; ++k) {
            const int64_t t = events[k].time;
            // Channels count from 1 in the output, so the decoder's channel 0 is written as 1.
            const int ch = events[k].channel + 1;
            if (mode == Binary) {
                // An event takes ten bytes: the 64-bit time, then the channel in two bytes with
                // the low one first.
                out->putInt64(t);
                const unsigned char c[2] = {static_cast<unsigned char>(ch),
                                            static_cast<unsigned char>(ch >> 8)};
                out->write(c, 2);
            } else {
                char b[64];
                if (mode == Hex)
                    std::snprintf(b, sizeof b, "%" PRIx64 " , %x\n", static_cast<uint64_t>(t), ch);
                else
                    std::snprintf(b, sizeof b, "%" PRId64 " , %d\n", t, ch);
                text += b;
            }
        }
    }
    // The text of all pieces goes out in one write; in binary mode it stays empty and only the
    // failure test below matters.
    if (!text.empty()) out->write(text);
    if (out->failed()) writeFailed = true;
}

void DiscWriterPlugin::writeTextHeader() {
    std::string text = "# ";
    text += description.isEmpty() ? std::string("Marlo data log") : qth_q2s(description);
    text += '\n';
    text +=
        "# " +
        qth_q2s(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))) +
        '\n';
    double fX = 1, fY = 1;
    const std::string unitX = baseUnit(meta(RecUnitX, 0), &fX);
    const std::string unitY = baseUnit(meta(RecUnitVal, 0), &fY);
    if (twoColumn) {
        text += "# Unit X: " + unitX + "\n# Unit Y: " + unitY + "\n# X ; Y\n";
    } else {
        const int rx = meta(RecRangeX, 1);
        // A range of rx points spans rx - 1 steps: 1001 points over a PhysX of 2000 with factor 1
        // have a step of 2. A single point or an unknown range divides by 1.
        const double d = rx == 1 || !described[RecRangeX].known ? 1.0 : rx - 1.0;
        const double stepX = fX * meta(RecPhysX, 1) / d;
        text += "# Step X: " + qth_q2s(QString::number(stepX, 'g', 6)) + ' ' + unitX + '\n';
        text += "# Unit Y: " + unitY + '\n';
    }
    writeText(text);
    headerWritten = true;
}

// Prints each word in physical units: less OffsetV, times the unit's factor, divided by PhysVal. A
// word of 110 with offset 10, PhysVal 4 and factor 1 reads 25. With two columns, the X place
// stands in front of it.
void DiscWriterPlugin::writeDecimal(const int32_t* words, int count, int index) {
    if (textHeader && !headerWritten) writeTextHeader();
    double fX = 1, fY = 1;
    std::string unitX = baseUnit(meta(RecUnitX, 0), &fX);
    std::string unitY = baseUnit(meta(RecUnitVal, 0), &fY);
    // The header names the units, so with one the lines carry bare numbers.
    if (textHeader) unitX.clear(), unitY.clear();
    const int rx = meta(RecRangeX, 1);
    const double physX = meta(RecPhysX, 1);
    const double d = rx == 1 ? 1.0 : rx - 1.0;
    const double stepX = fX * physX / d;
    const double scaleY = fY / meta(RecPhysVal, 1);
    const int offX = meta(RecOffsetX, 0);
    const int32_t offV = meta(RecOffsetV, 0);
    double x0 = fX * offX;
    // Orders other than Linear are taken as centred on the offset, so the first point lies half of
    // PhysX below it: offset 0, PhysX 1000 and factor 1 start at -500.
    if (meta(RecOrder, 0) != GPlugin::Linear) {
        const int64_t px = meta(RecPhysX, 1);
        const double u = fX * (offX - physX / 2);
        x0 = u;
        // Half of an odd PhysX is not whole. The start becomes exactly 0 if 0 lies between the
        // exact half and the half rounded up: offset 501 and PhysX 1001 give u = 0.5 and w = 0, so
        // x0 is 0.
        if (px % 2 != 0) {
            const double w = fX * (offX - static_cast<double>((px + 1) / 2));
            if ((u >= 0 && w <= 0) || (u <= 0 && w >= 0)) x0 = 0;
        }
    }
    // Bounded because the buffer below has a fixed length and the option may be any integer.
    const int digits = std::clamp(floatAccuracy, 0, 40);
    std::string text;
    char b[160];
    const int perPoint = pointWords();
    for (int k = 0; k < count; ++k) {
        if (twoColumn) {
            // Every word of a point stands at the point's place.
            const double x = (static_cast<double>(index) + k / perPoint) * stepX + x0;
            std::snprintf(b, sizeof b, "%.*e %s ; ", digits, x, unitX.c_str());
            text += b;
        }
        // The unsigned subtraction wraps where a signed one would overflow: -2147483648 less 1
        // gives 2147483647.
        const int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(words[k]) - static_cast<uint32_t>(offV));
        std::snprintf(b, sizeof b, "%.*e %s\n", digits, v * scaleY, unitY.c_str());
        text += b;
    }
    writeText(text);
}

// ---- output files

QString DiscWriterPlugin::increaseFileNumber(const QString& file) {
    const QFileInfo info(file);
    const QString folder = info.path();
    const QString fileName = info.fileName();
    const int firstDot = fileName.indexOf(QLatin1Char('.'));
    QString base = firstDot < 0 ? fileName : fileName.left(firstDot);
    const int lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = lastDot < 0 ? QString() : fileName.mid(lastDot + 1);
    // The number is what follows the last underscore, or the whole base if there is none.
    // run_7.txt becomes run_8.txt, run.txt becomes run_0.txt and 12.txt becomes 12_13.txt.
    const int us = base.lastIndexOf(QLatin1Char('_'));
    bool ok = false;
    const long long n = base.mid(us + 1).toLongLong(&ok, 10);
    if (ok)
        base = (us < 0 ? QString() : base.left(us)) +
               (us < 0 ? base + QLatin1Char('_') : QStringLiteral("_")) + QString::number(n + 1);
    else
        base += QStringLiteral("_0");
    QString result = folder + QDir::separator() + base;
    if (!suffix.isEmpty()) result += QLatin1Char('.') + suffix;
    return result;
}

// Begins with outName itself, which is returned if it is free. openOutFile still creates the file
// exclusively, since another one may appear between this test and the opening.
QString DiscWriterPlugin::getNextFrameFilename() const {
    QString name = outName;
    while (exists(name)) name = increaseFileNumber(name);
    return name;
}

void DiscWriterPlugin::closeOutFile() {
    if (out) {
        const bool ok = out->close();
        // Only an empty regular file this writer made goes.
        struct stat st;
        const QByteArray path = out->path().toLocal8Bit();
        if (ok && out->position() == 0 && out->created() && ::lstat(path.constData(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlink(path.constData());
        out.reset();
        // Only noted here; openOutFile tests the flag right after this call and then opens no
        // further file.
        if (!ok) writeFailed = true;
    }
    wordsWritten = 0;
}

void DiscWriterPlugin::openOutFile(QString fn) {
    closeOutFile();
    if (writeFailed) {
        stopOnWriteError();
        return;
    }
    headerWritten = false;
    outName = fn;
    if (fn.isEmpty()) {
        updateWriteControls();
        return;
    }
    // Read once per file. updateWriteControls locks the combo box while writing, so a file keeps
    // to one form.
    mode = modeCombo->currentIndex();
    auto file = std::make_unique<RecordOut>();
    int rc = 0;
    if (!fn.isEmpty() && fn == confirmedName) {
        // The user agreed to replace this file in the dialog, once.
        confirmedName.clear();
        rc = file->open(fn, RecordOut::Truncate);
    } else {
        // Never over an existing file: the next free number instead.
        QString name = fn;
        // Exclusive creation makes test and creation a single step. Only EEXIST leads on to the
        // next number; any other error, such as a missing folder, ends the search at once.
        for (int tries = 0; tries < 100000; ++tries) {
            rc = file->open(name, RecordOut::Exclusive);
            if (rc != EEXIST) break;
            name = increaseFileNumber(name);
        }
        outName = name;
    }
    if (rc != 0) {
        // With no file open and no name, updateWriteControls disables the write button until a
        // file is chosen.
        outName.clear();
        updateWriteControls();
        error(tr("Error opening output file"));
        return;
    }
    out = std::move(file);
    // Decided once per file: an Encoding that changes later alters the content writeRecord puts
    // in, but not whether the file has record heads.
    tdcFile = mode == Binary && effEncoding == GPlugin::Int56Tdc;
    wordsWritten = 0;
    writeOutfileHeader();
    // Written through at once, so a full disk can show before any data arrives.
    if (!out->flush()) writeFailed = true;
    updateWriteControls();
}

// Lets each file stand on its own: the time stamp comes first, because openInFile looks for its
// six words in the first record, and then the known items, so a fragment replays without the ones
// before it. As everything goes through writeRecord, decimal and hex files get nothing from here.
void DiscWriterPlugin::writeOutfileHeader() {
    if (!writing) return;
    const QDateTime now = QDateTime::currentDateTime();
    const int32_t stamp[6] = {now.date().year(), now.date().month(),  now.date().day(),
                              now.time().hour(), now.time().minute(), now.time().second()};
    writeRecord(RecTimestamp, 6, stamp, 0);
    for (int k = RecInit; k < DISC_RECORD_TYPES; ++k) {
        if (k == RecTimestamp || !described[k].known) continue;
        writeRecord(k, 1, &described[k].value, 0);
    }
}

void DiscWriterPlugin::startWrite(bool start) {
    if (start) {
        // Must be set before the file is opened, since writeOutfileHeader and writeRecord do
        // nothing while it is false.
        writing = true;
        writeFailed = false;
        tdc56Reset(decoder);
        // getNextFrameFilename passes over names already taken, so with fragmenting even a file
        // the user agreed to replace is kept.
        openOutFile(fragmenting ? getNextFrameFilename() : outName);
        if (!out) writing = false;
        if (writeFailed) {
            stopOnWriteError();
            return;
        }
    } else {
        writing = false;
        closeOutFile();
    }
    updateWriteControls();
    if (writeFailed) stopOnWriteError();
}

// The flag is cleared first and the file is closed directly, because closeOutFile could set the
// flag again. What has been written so far stays on disk.
void DiscWriterPlugin::stopOnWriteError() {
    writeFailed = false;
    const bool was = writing || out;
    writing = false;
    if (out) {
        out->close();
        out.reset();
    }
    wordsWritten = 0;
    updateWriteControls();
    if (was) error(tr("Error writing output file"));
}

void DiscWriterPlugin::updateWriteControls() {
    modeCombo->setEnabled(!writing);
    selOutBtn->setEnabled(!writing);
    writeBtn->setEnabled(out != nullptr || !outName.isEmpty());
    {
        // setChecked would send toggled and run startWrite from inside the very call that is
        // changing the state. The menu actions below need no blocker: teleMenuAction hangs on
        // triggered, which setChecked does not send.
        const QSignalBlocker blocker(writeBtn);
        writeBtn->setChecked(writing);
    }
    if (!writing)
        menuOff->setChecked(true);
    else if (fragmenting)
        menuPerFrame->setChecked(true);
    else
        menuPermanent->setChecked(true);
}

void DiscWriterPlugin::block(bool on) {
    blocking = on;
}

// Reached from the button, the menu and an option, so the button is set to match; the blocker
// keeps that from calling here again. The frame size is worked out anew because it is -1 as long
// as fragmenting is off.
void DiscWriterPlugin::fragment(bool on) {
    fragmenting = on;
    maintainFrameSize();
    const QSignalBlocker blocker(fragBtn);
    fragBtn->setChecked(on);
}

void DiscWriterPlugin::teleMenuAction() {
    // A recording needs a name. If the dialog yields none either, updateWriteControls moves the
    // check mark back to the real state.
    if (outName.isEmpty()) {
        selectOutFile();
        if (outName.isEmpty()) {
            updateWriteControls();
            return;
        }
    }
    if (menuOff->isChecked()) {
        startWrite(false);
        return;
    }
    // A running recording is ended first, so the new choice begins a new file. Its name is then
    // taken, unless the file was empty and has been removed, and the next free number is used.
    if (writing) startWrite(false);
    fragment(menuPerFrame->isChecked());
    startWrite(true);
}

void DiscWriterPlugin::error(const QString& text) {
    qth_critical(frame, tr("Error"), text);
}

// ---- choosing files

bool DiscWriterPlugin::resolveFileConflict(const QString& fileName, bool forReading) {
    QMessageBox box(
        QMessageBox::Warning, tr("File conflict"),
        tr("Can't use file '%1'\nfor reading and writing at the same time.").arg(fileName),
        QMessageBox::NoButton, frame);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* close = box.addButton(
        forReading ? tr("Close for reading") : tr("Close for writing"), QMessageBox::AcceptRole);
    // Cancel is the default, and closing the box counts as cancel too, since only the other button
    // lets the caller go on.
    box.setDefaultButton(cancel);
    qth_execDialog(&box);
    if (box.clickedButton() != close) return false;
    // The flag names the side to give up: the replay when the user is choosing an output file, the
    // recording when an input file is being chosen.
    if (forReading) {
        startRead(false);
        openInFile(QString());
    } else {
        startWrite(false);
        closeOutFile();
    }
    return true;
}

void DiscWriterPlugin::selectOutFile() {
    const QString start = outName.isEmpty() ? snapshotFolder() : outName;
    const QString chosen = qth_getSaveFileName(frame, tr("Select Output File"), start,
                                               QString::fromLatin1(FILE_FILTER));
    if (chosen.isEmpty()) return;
    if (!inName.isEmpty() && chosen == inName && !resolveFileConflict(chosen, true)) return;
    // A check that the file can be written, which neither empties nor removes
    // a file that is there.
    const QByteArray path = chosen.toLocal8Bit();
    bool ok = false;
    struct stat st;
    // A path that exists must be a regular file with write permission, so a folder or a device is
    // turned down. A new name is tested by creating the file and removing it at once.
    if (::stat(path.constData(), &st) == 0) {
        ok = S_ISREG(st.st_mode) && ::access(path.constData(), W_OK) == 0;
    } else {
        RecordOut probe;
        ok = probe.open(chosen, RecordOut::Exclusive) == 0;
        if (ok) {
            probe.close();
            ::unlink(path.constData());
        }
    }
    outName = ok ? chosen : QString();
    // This consent is used up when openOutFile first opens the name; a later recording to it takes
    // the next free number.
    confirmedName = ok ? chosen : QString();
    updateWriteControls();
    if (!ok) error(tr("Error opening output file"));
}

void DiscWriterPlugin::selectInFile() {
    const QString start = inName.isEmpty() ? snapshotFolder() : inName;
    const QString chosen = qth_getOpenFileName(frame, tr("Select Input File"), start,
                                               QString::fromLatin1(FILE_FILTER));
    if (chosen.isEmpty()) return;
    if (chosen == outName && !resolveFileConflict(chosen, false)) return;
    openInFile(chosen);
}

// ---- replay

void DiscWriterPlugin::openInFile(QString fn) {
    // Also serves to close the input: an empty name leaves no file open and disables the Read
    // button.
    in.close();
    wordsRead = 0;
    pendingRead = RecordRead::Ok;
    recordedDate = QDateTime();
    inName = fn;
    if (!fn.isEmpty()) {
        if (in.open(fn)) {
            int32_t type = 0, count = 0;
            // The first record is read here for the recording date in the tool tip. It also keeps
            // the leading Timestamp from processRecord, which would refuse it.
            const RecordRead r = readDiscRecord(in, &type, &readBuffer, &count);
            if (r == RecordRead::Ok && type == RecTimestamp && count == 6) {
                const int32_t* s = readBuffer.data();
                recordedDate = QDateTime(QDate(s[0], s[1], s[2]), QTime(s[3], s[4], s[5]));
            } else if (r != RecordRead::Ok && r != RecordRead::End) {
                // Not reported yet: doRead meets this result in place of its first read, ends the
                // replay and shows the message.
                pendingRead = r;
            }
        } else {
            inName.clear();
            error(tr("Error opening input file"));
        }
    }
    readBtn->setEnabled(in.isOpen());
}

void DiscWriterPlugin::startRead(bool start) {
    if (start) {
        // Opening the file again takes it back to its start, so each press of Read replays it from
        // the beginning.
        openInFile(inName);
        replayIndex = 0;
        wordsRead = 0;
        if (in.isOpen()) {
            reading = true;
            // The replay stands in for the live stream; the live table comes
            // back when it ends.
            refreshPending = false;
            // With forwarded empty, the first replayed value of each item counts as changed and is
            // recorded if a recording runs alongside.
            for (Meta& m : forwarded) m = Meta();
            described = forwarded;
            timer->start(0);
        } else {
            start = false;
        }
    }
    // Also taken when the file could not be opened; the button the user has just pressed is then
    // released below.
    if (!start) {
        const bool was = reading;
        reading = false;
        timer->stop();
        // The live items are not sent at once. The next live item, Init or data block finds the
        // flag and has refreshMeta send them ahead of it.
        if (was) refreshPending = true;
        described = live;
    }
    selInBtn->setEnabled(!reading);
    if (readBtn->isChecked() != reading) {
        const QSignalBlocker blocker(readBtn);
        readBtn->setChecked(reading);
    }
}

void DiscWriterPlugin::doRead() {
    // At most 50 records per timer call, so the GUI gets its turn in between; a file of 120
    // records takes three calls. reading is tested in each round because handling a record may end
    // the replay.
    for (int k = 0; k < 50 && reading && in.isOpen(); ++k) {
        RecordRead r = pendingRead;
        pendingRead = RecordRead::Ok;
        int32_t type = 0, count = 0;
        if (r == RecordRead::Ok) r = readDiscRecord(in, &type, &readBuffer, &count);
        switch (r) {
            case RecordRead::Ok:
                break;
            case RecordRead::End:
                startRead(false);
                return;
            case RecordRead::BadLength:
                // Stopped before the message is shown, so the timer cannot bring doRead back while
                // it stands.
                startRead(false);
                error(tr("Unexpected format of input file\n(Bad record length)"));
                return;
            case RecordRead::Truncated:
                startRead(false);
                error(tr("Unexpected end of input file"));
                return;
        }
        if (type == RecData) wordsRead += count;
        if (!processRecord(type, readBuffer.data(), count)) {
            startRead(false);
            error(tr("Unexpected format of input file\n(Unknown record type)"));
            return;
        }
    }
}

// Feeds one record into the inner methods that live calls use too. False means a type that has no
// place in the stream, which makes doRead end the replay; refreshMeta passes a count of 0 and
// ignores the result.
bool DiscWriterPlugin::processRecord(int type, const int32_t* words, int count) {
    switch (type) {
        // The place comes from the Index record read before. Ten words at four per point are
        // passed on as two points.
        case RecData:
            // The record holds the words of its points; a part point is left out.
            setDataInt(words, count / pointWords(), replayIndex);
            return true;
        case RecIndex:
            replayIndex = words[0];
            return true;
        case RecInit:
            initInt();
            return true;
        // openInFile has taken the leading time stamp already, so one further on in the file is
        // refused.
        case RecTimestamp:
            return false;
        default:
            if (type < 0 || type >= DISC_RECORD_TYPES) return false;
            setMetaInt(type, words[0]);
            return true;
    }
}
