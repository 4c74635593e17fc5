// "Sync Writer": logs the channels of one stream into a temporary log of
// 8-byte items and converts every finished log on a CopyThread of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/algo.h"
#include "base/tdc56.h"
#include "display/detail/writericons.h"
#include "display/recording/discwriter.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {

GPlugin* syncWriterFactory(QWidget* parent, QString name) {
    return new SyncWriterPlugin(parent, std::move(name));
}

// The parameter whose first value decodeInto() asks for as the mask of decodings 3 and above.
const QStringList snList{QStringLiteral("x:0x802")};
constexpr size_t MAX_HEADER = 64 * 1024;  // a log header longer than this is no header
// Counted up in the constructor and down in the destructor, possibly on different threads, hence
// atomic.
std::atomic<int> _aliveCopies{0};

// Surrounding blanks are accepted, but the number must be decimal: "0x10" fails. On failure *v is
// 0, so callers have to look at the result to tell a real 0 from bad text.
bool intValue(const QString& text, int* v) {
    bool ok = false;
    *v = text.trimmed().toInt(&ok, 10);
    return ok;
}

// Codes 2 to 5 are the time-tag decodings, logged as pairs of 64-bit integers. 0 is plain 32-bit
// values and 1 is 48-bit values in two words, both logged as doubles.
bool isTimeTag(int decoding) {
    return decoding >= 2;
}

// The log holds integers as well as doubles, so an item viewed as a double can be any bit pattern,
// a NaN included. Comparing bytes finds exactly the marker, independent of floating-point rules.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

namespace discwriter {
const GPlugin::PluginDescriptor syncWriterDescriptor(
    QStringLiteral("Sync Writer"), QStringLiteral("Saves multiple data streams to disk."),
    0x18001A0, syncWriterFactory);
}  // namespace discwriter

// ----------------------------------------------------------------- CopyThread

namespace {

// The value with at least digits digits after the point, and as many more as
// it needs to read back as the same double: the accuracy is what a reader
// sees at least, never a rounding of what was logged.
void exactNumber(char* out, size_t size, double d, int digits) {
    // The width p + 8 has room for sign, leading digit, point and a three-digit exponent. With 7
    // digits 0.1 reads back at once as 1.0000000E-01, while 1/3 goes on to p = 15. At p = 16 there
    // are 17 significant digits, which suffice for any double, so the loop ends. Infinity and NaN
    // leave on the first pass, since a NaN would never compare equal.
    for (int p = digits;; ++p) {
        std::snprintf(out, size, "%*.*E", p + 8, p, d);
        if (p >= 16 || !std::isfinite(d) || std::strtod(out, nullptr) == d) return;
    }
}

}  // namespace

// Marks the start of a header within the stream of 8-byte items. writeTextHeader() puts it into
// the log and convert() looks for the same bits, so both must use this one constant.
const double CopyThread::_magicNumber0 = 9.8765432109876e-63;

// Columns is raised to at least 1 because convert() takes the column counter modulo it.
CopyThread::CopyThread(int fd, QString temp, QString output, int cols, int prec, bool replace)
    : tempFd(fd),
      tempName(std::move(temp)),
      outName(std::move(output)),
      columns(cols > 0 ? cols : 1),
      precision(prec),
      replace(replace) {
    _aliveCopies.fetch_add(1);
}

CopyThread::~CopyThread() {
    _aliveCopies.fetch_sub(1);
}

int CopyThread::alive() {
    return _aliveCopies.load();
}

// Owner and thread each swap their own mark into owner, and whichever comes second sees the
// other's mark and deletes. So exactly one of them does it, whether the release comes before or
// after the end of run(). The caller must not use the pointer afterwards.
void CopyThread::release() {
    if (owner.exchange(1) == 2) delete this;
}

// The release store pairs with the acquire load in isRunning(), so a GUI thread that sees false
// also sees the finished error text. It has to precede the exchange of owner, after which a
// release() may already have deleted the object.
void CopyThread::run() {
    convert();
    running.store(false, std::memory_order_release);
    // The last access: a released conversion goes with its run.
    if (owner.exchange(2) == 1) delete this;
}

// Reads the log item by item and writes either 10-byte events or rows of text. A marker may stand
// at any item, since a change of unit or encoding starts a new header in a running log. The log
// file is removed only at the very end, after the output was closed without error, so on a failure
// the data remains and the message names it.
void CopyThread::convert() {
    RecordIn in;
    // The reader takes over the descriptor, and tempFd is cleared so that nothing here uses it
    // again.
    in.adopt(tempFd);
    tempFd = -1;
    const QString kept = QStringLiteral("\nLog kept: ") + tempName;
    const bool binary = precision < -1;
    RecordOut output;
    int rc = 0;
    if (replace) {
        rc = output.open(outName, RecordOut::Truncate);
    } else {
        // A numbered name taken since it was chosen moves on to the next number.
        for (int tries = 0; tries < 100000; ++tries) {
            rc = output.open(outName, RecordOut::Exclusive);
            // Errors other than a taken name end the search at once. If all 100000 tries meet
            // existing files, rc is still EEXIST and the error below is reported.
            if (rc != EEXIST) break;
            outName = DiscWriterPlugin::increaseFileNumber(outName);
        }
    }
    if (rc != 0) {
        error = QStringLiteral("Error opening output file") + outName + kept;
        return;
    }
    bool badHeader = false;
    // Copies the header text after a marker up to its "@"; false when there
    // is no "@" within MAX_HEADER characters.
    auto header = [&](bool copy) {
        std::string text;
        char c;
        while (in.read(&c, 1) == 1) {
            if (c == '@') {
                if (copy) output.write(text);
                return true;
            }
            // The limit is tested before the character is added, so a text of exactly MAX_HEADER
            // characters followed by "@" still passes.
            if (text.size() >= MAX_HEADER) return false;
            text += c;
        }
        // The log ended within the header. What was read is kept, and the caller's next read finds
        // the end of the file and finishes normally.
        if (copy) output.write(text);
        return true;
    };
    if (binary) {
        for (;;) {
            int64_t a = 0, b = 0;
            // Fewer than 8 bytes mean the end of the log; a partial item is dropped.
            if (in.read(&a, 8) < 8) break;
            double da;
            std::memcpy(&da, &a, 8);
            if (sameBits(da, _magicNumber0)) {
                // The binary form has no place for text, so the header is read past without being
                // copied.
                if (!header(false)) {
                    badHeader = true;
                    break;
                }
                continue;
            }
            if (in.read(&b, 8) < 8) break;
            double db;
            std::memcpy(&db, &b, 8);
            // A marker in the place of the channel means that the pair was cut short by a new
            // header. The lone time in a is dropped and pairing starts afresh after the header.
            if (sameBits(db, _magicNumber0)) {
                if (!header(false)) {
                    badHeader = true;
                    break;
                }
                continue;
            }
            // One event takes 10 bytes: the 8-byte time, then the low 16 bits of the channel with
            // the low byte first. Channel 258 becomes the bytes 2 and 1.
            output.putInt64(a);
            const unsigned char ch[2] = {static_cast<unsigned char>(b),
                                         static_cast<unsigned char>(b >> 8)};
            output.write(ch, 2);
            if (output.failed()) break;
        }
    } else {
        // Column of the next item, from 0 to columns - 1. It is what turns the flat item stream
        // into rows, so columns has to match what the plug-in logged per row.
        int counter = 0;
        std::string text;
        char number[96];
        for (;;) {
            int64_t item = 0;
            if (in.read(&item, 8) < 8) break;
            double d;
            std::memcpy(&d, &item, 8);
            if (sameBits(d, _magicNumber0)) {
                // A header inside an unfinished row first ends that line. The collected rows must
                // be written before header() runs, because it writes straight to the output and
                // would overtake them.
                if (counter != 0) text += '\n';
                output.write(text);
                text.clear();
                counter = 0;
                if (!header(true)) {
                    badHeader = true;
                    break;
                }
                continue;
            }
            // The same 8 bytes are an integer in time-tag logs and a double in the others; nothing
            // in the log says which, the precision passed by the plug-in does.
            if (precision == -1)
                std::snprintf(number, sizeof number, "%20" PRId64, item);
            else
                exactNumber(number, sizeof number, d, precision);
            text += number;
            // With 3 columns the counters 0 and 1 are followed by " ; " and counter 2 by the line
            // end, after which the counter returns to 0.
            text += counter < columns - 1 ? " ; " : "\n";
            counter = (counter + 1) % columns;
            // Rows are collected to 64 KiB before they are written, which keeps the number of
            // writes small. A failed write ends the loop, and the result of close() below decides
            // about the message.
            if (text.size() >= 64 * 1024) {
                if (!output.write(text)) break;
                text.clear();
            }
        }
        output.write(text);
    }
    // The output is closed before the log is touched, since buffered data may fail to reach the
    // disk only now. A bad header is reported ahead of a write error.
    const bool written = output.close();
    in.close();
    if (badHeader) {
        error = QStringLiteral("Bad log header") + kept;
    } else if (!written) {
        error = QStringLiteral("Error writing output file") + outName + kept;
    } else if (!tempName.isEmpty()) {
        ::unlink(tempName.toLocal8Bit().constData());
    }
}

// ----------------------------------------------------------- SyncWriterPlugin

SyncWriterPlugin::SyncWriterPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &discwriter::syncWriterDescriptor),
      decoder(tdc56Init()),
      events(sizeof(PpTimest) * TDC56_RING_SIZE) {
    // PhysVal is a divisor in scale() and in the header, so it cannot start at 0 like the other
    // metadata. RangeX 1 makes the whole PhysX one step until the source announces its range.
    meta[RecRangeX] = 1;
    meta[RecPhysX] = 1;
    meta[RecPhysVal] = 1;
    // The plug-in's name becomes the file name. A slash would name a directory, so "Sync Writer/1"
    // gives "Sync-Writer_1.txt".
    QString base = this->name;
    base.replace(QLatin1Char(' '), QLatin1Char('-'));
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = _prefs && _prefs->imagePath ? *_prefs->imagePath : QString();
    outName =
        (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + base + QStringLiteral(".txt");

    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* row = new QHBoxLayout(frame);
    qth_setLayoutParams(row, *_prefs->margin, *_prefs->spacing);
    caption = new QLabel(frame);
    caption->hide();
    singleBtn = new QToolButton(frame);
    singleBtn->setIcon(qth_makeIcon(writerRecord_xpm));
    singleBtn->setCheckable(true);
    singleBtn->setToolTip(tr("Single logging of incoming data."));
    cyclicBtn = new QToolButton(frame);
    cyclicBtn->setIcon(qth_makeIcon(writerCyclic_xpm));
    cyclicBtn->setCheckable(true);
    cyclicBtn->setToolTip(tr("Cyclic logging of incoming data."));
    cyclicBtn->hide();
    selectBtn = new QToolButton(frame);
    selectBtn->setIcon(qth_makeIcon(writerOpen_xpm));
    selectBtn->setToolTip(tr("Select ASCII output file."));
    const int side = singleBtn->sizeHint().height();
    for (QToolButton* b : {singleBtn, cyclicBtn, selectBtn}) b->setFixedSize(side, side);
    led = new Led(frame);
    led->setToolTip(tr("State of the Data Logger."));
    led->setFixedWidth(led->sizeHint().width());
    stateLbl = new QLabel(tr("Idle"), frame);
    stateLbl->setToolTip(tr("State of the Data Logger."));
    // Room for every state it names, so the row keeps still when it changes.
    int stateWidth = 3 * stateLbl->sizeHint().width();
    for (const QString& state : {tr("Recording"), tr("Saving")})
        stateWidth = std::max(
            stateWidth, stateLbl->fontMetrics().horizontalAdvance(state) + 2 * stateLbl->margin());
    stateLbl->setFixedWidth(stateWidth);
    row->addWidget(caption);
    row->addWidget(singleBtn);
    row->addWidget(cyclicBtn);
    row->addWidget(selectBtn);
    row->addWidget(led);
    row->addWidget(stateLbl);
    row->addStretch(1000);
    // The signal toggled also fires when code calls setChecked(), not just on a click.
    // onAutoWrite() relies on this to end a single log, and updateStateDisplay() has to block it.
    connect(singleBtn, &QToolButton::toggled, this, &SyncWriterPlugin::onStartWrite);
    connect(cyclicBtn, &QToolButton::toggled, this, &SyncWriterPlugin::onAutoWrite);
    connect(selectBtn, &QToolButton::clicked, this, &SyncWriterPlugin::selectOutFile);

    // Entry 0 names the first column and entry k names channel k, the order in which
    // writeTextHeader() looks them up.
    setOption(QStringLiteral("ColumnDescr"),
              QStringLiteral("t:X[1]:X[2]:X[3]:X[4]:X[5]:X[6]:X[7]:X[8]"));
}

SyncWriterPlugin::~SyncWriterPlugin() {
    // A log still open is discarded without conversion. Conversions already running are released
    // instead: they finish without the plug-in and delete themselves.
    if (temp) {
        temp->close();
        ::unlink(tempName.toLocal8Bit().constData());
    }
    for (CopyThread* c : copies) c->release();
    tdc56DeInit(decoder);
    // frame is a QPointer and turns null when the parent widget has already deleted it, so the
    // frame is not deleted twice.
    delete frame;
}

QWidget* SyncWriterPlugin::getWidget() {
    return frame;
}

// Guards the options whose text goes into the header. A refused value leaves the earlier one in
// place.
bool SyncWriterPlugin::refuseAt(const QString& key, const QString& value) {
    // The log's header text ends at its first "@".
    if (!value.contains(QLatin1Char('@'))) return false;
    qDebug() << "SyncWriter: option" << key << "refused, it holds \"@\":" << value;
    return true;
}

// Keys are matched without regard to case and unknown ones are ignored. Text that is no number
// leaves the accuracy as it was but switches the flags off.
void SyncWriterPlugin::setOption(QString key, QString value) {
    const QString k = key.toLower();
    int v = 0;
    const bool isInt = intValue(value, &v);
    if (k == QLatin1String("displayany")) {
        if (isInt && v == 0) frame->hide();
    } else if (k == QLatin1String("floataccuracy")) {
        if (isInt) floatAccuracy = v;
    } else if (k == QLatin1String("caption")) {
        caption->setText(value);
        caption->show();
    } else if (k == QLatin1String("description")) {
        if (!refuseAt(key, value)) description = value;
    } else if (k == QLatin1String("columndescr")) {
        if (!refuseAt(key, value)) columnDescr = value.split(QLatin1Char(':'));
    } else if (k == QLatin1String("decoding")) {
        // An unknown name selects 0. The setting holds until a time-tag encoding arrives, since
        // setDataEncoding() replaces it for those alone.
        const QString d = value.trimmed().toLower();
        decoding = d == QLatin1String("int48raxi")   ? 1
                   : d == QLatin1String("int56tdc")  ? 2
                   : d == QLatin1String("int52tdc")  ? 3
                   : d == QLatin1String("int60tdc")  ? 4
                   : d == QLatin1String("int60btdc") ? 5
                                                     : 0;
    } else if (k == QLatin1String("synthindex")) {
        synthIndex = isInt && v != 0;
    } else if (k == QLatin1String("snapshot")) {
        // Repeated options add up: each one appends an entry to the list that the header requests
        // as a snapshot.
        if (!refuseAt(key, value)) snapshotEntries << value;
    } else if (k == QLatin1String("cyclic")) {
        cyclic = isInt && v != 0;
    } else if (k == QLatin1String("showcyclic")) {
        cyclicBtn->setVisible(isInt && v != 0);
    } else if (k == QLatin1String("allowbinary")) {
        allowBinary = isInt && v != 0;
    }
}

void SyncWriterPlugin::setDataOrder(GPlugin::DataOrder order) {
    meta[RecOrder] = order;
    // The frame size depends on both order and range, and setDataRangeX() derives it in the same
    // way, so the two may arrive in either order. -1 stands for a stream without frames.
    frameSize = order == GPlugin::Cyclic ? meta[RecRangeX] : -1;
    GPlugin::setDataOrder(order);
}

void SyncWriterPlugin::setDataRangeX(int v) {
    meta[RecRangeX] = v;
    frameSize = meta[RecOrder] == GPlugin::Cyclic ? v : -1;
    GPlugin::setDataRangeX(v);
}

void SyncWriterPlugin::setDataOffsetX(int v) {
    meta[RecOffsetX] = v;
    GPlugin::setDataOffsetX(v);
}
void SyncWriterPlugin::setDataOffsetVal(int v) {
    meta[RecOffsetV] = v;
    GPlugin::setDataOffsetVal(v);
}
void SyncWriterPlugin::setDataPhysX(int v) {
    meta[RecPhysX] = v;
    GPlugin::setDataPhysX(v);
}
void SyncWriterPlugin::setDataPhysVal(int v) {
    meta[RecPhysVal] = v;
    GPlugin::setDataPhysVal(v);
}
void SyncWriterPlugin::setDataUnitX(int v) {
    meta[RecUnitX] = v;
    GPlugin::setDataUnitX(v);
}

void SyncWriterPlugin::setDataUnitVal(int v) {
    // A changed unit makes the next logged block write a new header into the same log. The
    // comparison has to come before the new value is stored.
    if (v != meta[RecUnitVal]) headerWritten = false;
    meta[RecUnitVal] = v;
    GPlugin::setDataUnitVal(v);
}

void SyncWriterPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    if (e != meta[RecEncoding]) headerWritten = false;
    meta[RecEncoding] = e;
    GPlugin::setDataEncoding(e);
    channels = 1;
    channelMask = 0xFFFF;
    // Four encodings imply their decoding: 5, 7, 9 and 10 select 2, 4, 3 and 5. The others leave
    // the decoding as it is, which lets the option for 48-bit values stay in force.
    switch (static_cast<int>(e)) {
        case 5:
            decoding = 2;
            break;
        case 7:
            decoding = 4;
            break;
        case 9:
            decoding = 3;
            break;
        case 10:
            decoding = 5;
            break;
        default:
            // Int32xn carries a channel mask in bits 8 to 15, and a point has one word per set
            // bit. A mask of 0x05 gives 2 channels, named by entries 1 and 3 of the column
            // descriptions.
            if ((e & ~0xFF00) == GPlugin::Int32xn) {
                channelMask = (e >> 8) & 0xFF;
                channels = __builtin_popcount(static_cast<unsigned>(channelMask));
            }
            break;
    }
}

void SyncWriterPlugin::updateCondition(int value) {
    // With decoding 1, markers add a column after each channel; other decodings ignore them.
    markers = value != 0;
}

// ---- data path

void SyncWriterPlugin::setData(const int* data, int count, int index) {
    // Does three things: it keeps the current frame in frameBuffer, so that onStartWrite() can log
    // a frame that is already complete; it logs the block if a log runs; and it passes the block
    // on in any case. The sizes are 64-bit because frame size times channels can exceed an int.
    const int64_t f = frameSize;
    const int64_t ch = channels > 0 ? channels : 0;
    if (f > 0 && count >= 0) {
        const int64_t size = f * ch;
        if (static_cast<int64_t>(frameBuffer.size()) != size) {
            frameBuffer.assign(static_cast<size_t>(size), 0);
            frameFill = 0;
        }
        // The remainder takes the sign of the index in C++, so index -1 in a frame of 8 gives -1
        // and is moved to 7.
        int64_t mod = index % f;
        if (mod < 0) mod += f;
        // A block is taken only if it starts where the last one ended. The modulo lets a full
        // buffer be followed by a new frame: with 4 points of 2 channels the fill is 8 after a
        // frame, 8 % 8 is 0, and index 4 also maps to 0, so filling restarts at the front.
        if (size > 0 && frameFill % size == ch * mod) {
            frameFill = ch * mod;
            const int64_t n = std::min<int64_t>(ch * count, size - frameFill);
            if (n > 0)
                std::memcpy(frameBuffer.data() + frameFill, data, static_cast<size_t>(n) * 4);
            frameFill += ch * count;
        }
    }
    bool logged = false;
    if (logging && f > 0) {
        // In a framed stream logs begin at a frame start. A header already written means that the
        // log holds data, so it is finished here and, in cyclic mode, a new one takes this block.
        // A log started in the middle of a frame has no header yet and stays empty until the next
        // frame start.
        if (index % f == 0) {
            if (headerWritten) {
                startLog(false);
                if (cyclic) startLog(true);
            }
            // Asked again because the log may just have ended, or the next temporary file may have
            // failed to open.
            if (logging) {
                logBlock(data, count, index, false);
                logged = true;
            }
        } else if (headerWritten) {
            logBlock(data, count, index, false);
            logged = true;
        }
    } else if (logging) {
        logBlock(data, count, index, false);
        logged = true;
    }
    // Time-tag blocks that are not logged still pass through the decoder, which keeps it in step
    // with the stream for a log started later.
    if (!logged && isTimeTag(decoding)) skipBlock(data, count, false);
    GPlugin::setData(data, count, index);
}

// The size is handed on negated: a negative count means bytes, a positive one words. write56Tdc()
// turns it back, so 10 bytes travel as -10. Frames play no part on this path.
void SyncWriterPlugin::setDataOdd(const int* data, int bytes, int index) {
    if (decoding == 5) {
        if (logging)
            logBlock(data, -bytes, index, true);
        else
            skipBlock(data, -bytes, true);
    } else {
        qDebug() << "SyncWriter::setDataOdd unexpected Decoding " << decoding;
    }
    GPlugin::setDataOdd(data, bytes, index);
}

// The header is written with the first block and not at the start of the log, so it shows the
// units and encoding known by then. Write errors are looked at once per block.
void SyncWriterPlugin::logBlock(const int* data, int count, int index, bool odd) {
    if (!headerWritten) writeTextHeader();
    // The header requests a snapshot through a signal, and a slot behind it may have ended the
    // log.
    if (!logging) return;
    if (isTimeTag(decoding))
        write56Tdc(data, count, odd);
    else
        writeRecord(data, count, index);
    if (temp && temp->failed()) logWriteFailed();
}

void SyncWriterPlugin::decodeInto(const int* data, int count, bool) {
    uint32_t mask = 0;
    if (decoding >= 3) {
        DataList values;
        QString text;
        // The answer is read right after the signal, so the receiver must fill it in
        // synchronously. Without an answer the mask is 0.
        emit requestParamSnapshot(snList, values, text, QString());
        mask = values.isEmpty() ? 0 : static_cast<uint32_t>(values.first());
    }
    const auto* words = reinterpret_cast<const uint32_t*>(data);
    switch (decoding) {
        case 2:
            tdc56Decode(decoder, words, count);
            break;
        case 3:
            tdc56Decode52(decoder, words, count, mask);
            break;
        case 4:
            tdc56Decode60(decoder, words, count, mask);
            break;
        case 5:
            tdc56Decode60b(decoder, reinterpret_cast<const uint8_t*>(data), count, mask);
            break;
        default:
            break;
    }
}

void SyncWriterPlugin::skipBlock(const int* data, int count, bool odd) {
    decodeInto(data, count, odd);
    tdc56Flush(decoder);
}

// Decodes the block piece by piece and empties the decoder's ring after each piece, so that events
// do not pile up beyond its size. Every event becomes two items, time and channel, which matches
// the 2 columns that startLog() gives the conversion.
void SyncWriterPlugin::write56Tdc(const int* data, int count, bool odd) {
    auto* out = reinterpret_cast<PpTimest*>(events.data());
    auto drain = [&] {
        const int n = tdc56Pop(decoder, out);
        for (int k = 0; k < n; ++k) {
            temp->putInt64(out[k].time);
            // Channels below 100 are counted from 1 in the log, so 0 becomes 1; codes from 100 on
            // stay as they are.
            const int c = out[k].channel;
            temp->putInt64(c < 100 ? c + 1 : c);
        }
    };
    // Pieces the ring can hold whole: one event a word at most in the default
    // format, a few markers a word in the others.
    if (decoding == 5) {
        // Byte records of 3 to 8 bytes, cut at record starts only.
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const int64_t length = count > 0 ? int64_t(count) * 4 : -int64_t(count);
        int64_t start = 0;
        while (start < length) {
            int64_t end = start;
            // The low two bits of the first byte give the record's length: 0, 1 and 2 mean 3, 4
            // and 5 bytes, 3 means 8. As a record has at least 3 bytes, a piece of 3 * 4096 bytes
            // holds 4096 records at most.
            while (end < length && end - start < 3 * 4096) {
                const uint32_t kind = bytes[end] & 3u;
                end += kind == 3 ? 8 : kind + 3;
            }
            // The last record's length may reach past the block, so the piece is cut at the data's
            // end.
            end = std::min(end, length);
            decodeInto(reinterpret_cast<const int*>(bytes + start), -static_cast<int>(end - start),
                       odd);
            drain();
            start = end;
        }
        return;
    }
    (void)odd;
    const int piece = decoding == 2 ? TDC56_RING_SIZE : 1024;
    for (int done = 0; done < count; done += piece) {
        decodeInto(data + done, std::min(piece, count - done), odd);
        drain();
    }
}

// Finds the factors from raw values to base units. The points of a range span PhysX from first to
// last, so 1001 points over 10 units are 0.01 apart. A range of 1 would divide by zero and takes
// the whole PhysX as its step.
void SyncWriterPlugin::scale(double* stepX, double* scaleY, double* x0) const {
    double fX = 1, fY = 1;
    algoGetBaseUnit(meta[RecUnitX], nullptr, &fX);
    algoGetBaseUnit(meta[RecUnitVal], nullptr, &fY);
    // A code without a valid prefix (0 until announced) counts as unprefixed.
    if (fX == 0) fX = 1;
    if (fY == 0) fY = 1;
    const int rx = meta[RecRangeX];
    const double physX = meta[RecPhysX];
    *stepX = fX * physX / (rx == 1 ? 1.0 : rx - 1.0);
    *scaleY = fY / meta[RecPhysVal];
    const int offX = meta[RecOffsetX];
    *x0 = fX * offX;
    // Orders other than linear are centred on the offset: PhysX 10 with offset 0 starts at -5.
    if (meta[RecOrder] != GPlugin::Linear) {
        const double u = fX * (offX - physX / 2);
        *x0 = u;
        // Half of an odd PhysX is no whole number and integer offsets cannot cancel it. With PhysX
        // 5 and offset 3 the start would be 0.5, while the half rounded up gives 3 - 3 = 0. Zero
        // lies between the two, so the axis starts exactly there.
        const int64_t px = meta[RecPhysX];
        if (px % 2 != 0) {
            const double w = fX * (offX - static_cast<double>((px + 1) / 2));
            if ((u >= 0 && w <= 0) || (u <= 0 && w >= 0)) *x0 = 0;
        }
    }
}

void SyncWriterPlugin::writeRecord(const int* data, int count, int index) {
    if (count < 0) return;
    double stepX, scaleY, x0;
    scale(&stepX, &scaleY, &x0);
    // With decoding 1 a sample takes two words per channel, and index and count advance by 2 per
    // sample: an index step of 20 means 10 samples.
    const double h = decoding == 1 ? 0.5 : 1.0;
    // startLog() sets the time base to -1 to mark a new log. Its first block becomes the
    // reference, so without synthIndex the first column begins at x0 whatever index the stream has
    // reached.
    if (timeBase < 0) {
        timeBase = 0;
        lastIndex = index;
    }
    // With synthIndex the time follows from the amount of data: after the first block, which adds
    // its own index, lastIndex holds the previous block's count. Otherwise the difference of the
    // indices is added, taken as double so that it cannot overflow an int.
    if (synthIndex) {
        timeBase += lastIndex * h * stepX;
        lastIndex = count;
    } else {
        timeBase += (static_cast<double>(index) - lastIndex) * h * stepX;
        lastIndex = index;
    }
    const int ch = channels;
    const int32_t offV = meta[RecOffsetV];
    if (decoding == 1) {
        for (int s = 0; s < count / 2; ++s) {
            temp->putDouble(timeBase + s * stepX + x0);
            for (int c = 0; c < ch; ++c) {
                // A sample is stored as the low words of all channels followed by their high
                // words. With 3 channels the low words are 0 to 2, the high words 3 to 5, and the
                // next sample starts at 6.
                const uint32_t low = static_cast<uint32_t>(data[2 * ch * s + c]);
                const uint32_t high = static_cast<uint32_t>(data[2 * ch * s + c + ch]);
                int64_t v = static_cast<int64_t>(low & 0xFFFFFF) |
                            static_cast<int64_t>(high & 0xFFFFFF) << 24;
                // Bit 47 is the sign of the joined 48-bit value. Two halves of 0xFFFFFF give 2^48
                // - 1, and subtracting 2^48 makes that -1.
                if (v & (int64_t(1) << 47)) v -= int64_t(1) << 48;
                double value = (static_cast<double>(v) - offV) * scaleY;
                // The factor is set by writeTextHeader(), so the header has to come before the
                // first data, as logBlock() ensures.
                if (c == 0) value *= firstColumnScale;
                temp->putDouble(value);
                // The marker has 14 bits, 7 from the top byte of each word. Bit 0 set in both
                // parts gives 1 + 128 = 129.
                if (markers)
                    temp->putDouble(
                        static_cast<double>(((low >> 24) & 0x7F) | (((high >> 24) & 0x7F) << 7)));
            }
        }
        return;
    }
    for (int s = 0; s < count; ++s) {
        // One row is the time plus one item per channel. The column count in startLog() must
        // follow any change here, or the rows of the output shift.
        temp->putDouble(timeBase + s * stepX + x0);
        for (int c = 0; c < ch; ++c)
            temp->putDouble(static_cast<double>(data[static_cast<int64_t>(s) * ch + c] - offV) *
                            scaleY);
    }
}

// Puts the marker, the header text and the closing "@" into the log. The conversion copies the
// text into a text output and drops it from a binary one.
void SyncWriterPlugin::writeTextHeader() {
    if (!temp) return;
    headerWritten = true;
    const int unitVal = meta[RecUnitVal];
    const bool degrees = unitVal >= 0x900 && unitVal <= 0x9FF;
    if (decoding == 1 && description == QLatin1String("Marlo Data Log"))
        description = degrees ? QStringLiteral("Position 1, Angles 1/2, 1/3")
                              : QStringLiteral("Positions 1..3");
    temp->putDouble(CopyThread::_magicNumber0);
    QString text = QStringLiteral("# ") + description + QLatin1Char('\n');
    text += QStringLiteral("# ") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
            QLatin1Char('\n');
    if (!snapshotEntries.isEmpty()) {
        DataList values;
        QString snap;
        emit requestParamSnapshot(snapshotEntries, values, snap, QStringLiteral("# "));
        // A parameter's text must not end the header early.
        snap.replace(QLatin1Char('@'), QLatin1Char('?'));
        text += snap;
    }
    auto descr = [&](int k) { return k < columnDescr.size() ? columnDescr[k] : QString(); };
    double fY = 1;
    QString unitY = QString::fromUtf8(algoGetBaseUnit(unitVal, nullptr, &fY));
    if (fY == 0) fY = 1;
    // For time tags the unit of the first column is the length of one tick in picoseconds: a base
    // factor of 1e-9 with PhysVal 1000 gives 1.000ps.
    if (isTimeTag(decoding)) {
        text += QStringLiteral("# Unit %1: %2ps\n")
                    .arg(descr(0))
                    .arg(fY / meta[RecPhysVal] * 1e12, 0, 'f', 3);
    } else {
        QString unitX = QString::fromUtf8(algoGetBaseUnit(meta[RecUnitX], nullptr, nullptr));
        if (unitX.isEmpty()) unitX = QStringLiteral("1");
        text += QStringLiteral("# Unit %1: %2\n").arg(descr(0), unitX);
    }
    if (unitY.isEmpty()) unitY = QStringLiteral("1");
    if (decoding == 1) {
        if (degrees) {
            text += QStringLiteral("# Unit X[1]: m\n# Unit X[2]: deg\n# Unit X[3]: deg\n");
            firstColumnScale = 0.001;
        } else {
            text += QStringLiteral("# Unit X: %1\n").arg(unitY);
            firstColumnScale = 1.0;
        }
        text += QStringLiteral("# t");
        for (int c = 1; c <= channels; ++c) {
            if (!(channelMask >> (c - 1) & 1)) continue;
            text += QStringLiteral(" ; X[%1]").arg(c);
            if (markers) text += QStringLiteral(" ; Marker[%1]").arg(c);
        }
    } else {
        text += QStringLiteral("# Unit %1: %2\n")
                    .arg(descr(1), isTimeTag(decoding) ? QStringLiteral("1") : unitY);
        text += QStringLiteral("# ") + descr(0);
        int written = 0;
        // The default mask has all 16 bits set whatever the number of channels, so the names
        // written are counted as well and stop at channels.
        for (int j = 0; j < 16 && j + 1 < columnDescr.size() && written < channels; ++j) {
            if (!(channelMask >> j & 1)) continue;
            text += QStringLiteral(" ; ") + columnDescr[j + 1];
            ++written;
        }
    }
    text += QStringLiteral("\n@");
    temp->write(qth_q2s(text));
}

// ---- logs

bool SyncWriterPlugin::openLogFile() {
    // One exclusive create, readable by the owner only.
    QByteArray pattern =
        QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/mrlXXXXXX")).toLocal8Bit();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp() has replaced the X characters in pattern by now, so the name must be read after
    // the call.
    tempName = QString::fromLocal8Bit(pattern);
    temp = std::make_unique<RecordOut>();
    temp->adopt(fd, tempName, true);
    return true;
}

QString SyncWriterPlugin::getNextFilename() {
    // A name chosen in the dialog holds for one log, even if the file exists. Later logs go to the
    // next free number.
    if (justChosen) {
        justChosen = false;
        return outName;
    }
    QString name = outName;
    struct stat st;
    // lstat() does not follow links, so a dangling link also counts as a taken name.
    while (::lstat(name.toLocal8Bit().constData(), &st) == 0)
        name = DiscWriterPlugin::increaseFileNumber(name);
    return name;
}

// Starting opens the temporary file and resets header and time base. Stopping hands the file to a
// CopyThread and leaves the plug-in free to start the next log at once, so several conversions can
// run side by side.
void SyncWriterPlugin::startLog(bool on) {
    if (on) {
        headerWritten = false;
        timeBase = -1;
        if (!temp) {
            if (openLogFile()) {
                logging = true;
            } else {
                logging = false;
                qth_critical(frame, tr("Error"), tr("Error opening temporary file"));
            }
        }
    } else {
        logging = false;
        if (temp) {
            // Read before getNextFilename(), which clears the flag.
            const bool replace = justChosen;
            outName = getNextFilename();
            const bool tt = isTimeTag(decoding);
            // This must equal the items logged per row: time and channel for time tags, else the
            // time and the channels, doubled by markers. 3 channels with markers make 7 columns.
            const int columns = tt ? 2 : (decoding == 1 && markers ? 2 * channels : channels) + 1;
            const int precision = tt ? (outName.endsWith(QLatin1String("bin")) ? -2 : -1)
                                     : std::max(0, floatAccuracy);
            const QString name = tempName;
            // A negative descriptor is taken as a failed write of the log. There is no conversion
            // then, and the user is told where the log is.
            const int fd = temp->detach();
            temp.reset();
            tempName.clear();
            if (fd < 0) {
                qth_critical(
                    frame, tr("Error"),
                    tr("Error writing temporary file") + QStringLiteral("\nLog kept: ") + name);
            } else {
                auto* copy = new CopyThread(fd, name, outName, columns, precision, replace);
                copies.push_back(copy);
                copy->start();
            }
        }
    }
    updateStateDisplay();
}

// The log is given up but its file stays on disk. All state is reset before the message appears,
// so blocks arriving meanwhile find no log.
void SyncWriterPlugin::logWriteFailed() {
    logging = false;
    const QString name = tempName;
    if (temp) temp->close();
    temp.reset();
    tempName.clear();
    updateStateDisplay();
    qth_critical(frame, tr("Error"),
                 tr("Error writing temporary file") + QStringLiteral("\nLog kept: ") + name);
}

// If a complete frame is waiting in the buffer, it is logged at once as a log of its own, without
// waiting for new data.
void SyncWriterPlugin::onStartWrite(bool start) {
    startLog(start);
    const int64_t size = static_cast<int64_t>(frameSize) * channels;
    if (start && logging && frameSize > 0 && frameFill == size) {
        // A copy, because logBlock() may run slots through the snapshot signal and setData()
        // writes into the buffer.
        const std::vector<int32_t> frameCopy = frameBuffer;
        logBlock(frameCopy.data(), frameSize, 0, false);
        startLog(false);
        if (cyclic) startLog(true);
        // Marks the frame as used, so that another start does not log it again.
        frameFill = 0;
    }
}

void SyncWriterPlugin::onAutoWrite(bool start) {
    cyclic = start;
    // Unchecking a pressed button calls onStartWrite(false) and so ends a running single log
    // before the cyclic one starts. While cyclic logging is on, the button stays disabled and
    // updateStateDisplay() leaves it alone.
    singleBtn->setChecked(false);
    singleBtn->setEnabled(!cyclic);
    onStartWrite(start);
}

void SyncWriterPlugin::selectOutFile() {
    const QString folder = _prefs && _prefs->imagePath ? *_prefs->imagePath : QString();
    const QString filter =
        allowBinary ? QStringLiteral("Textfiles (*.txt);;Binary Files (*.bin);;All files (*)")
                    : QStringLiteral("Textfiles (*.txt);;All files (*)");
    QString chosen = qth_getSaveFileName(frame, tr("Select Output File"),
                                         outName.isEmpty() ? folder : outName, filter);
    if (chosen.isEmpty()) return;
    if (!chosen.contains(QLatin1Char('.'))) chosen += QStringLiteral(".txt");
    outName = chosen;
    // The next log takes exactly this name and may replace the file, as the dialog has had it
    // confirmed.
    justChosen = true;
}

QString SyncWriterPlugin::stateText() const {
    return stateLbl->text();
}

// Collects finished conversions, reports their errors and shows the state. While conversions
// remain it calls itself again every 200 ms, as the threads send no signal when they end.
void SyncWriterPlugin::updateStateDisplay() {
    for (auto it = copies.begin(); it != copies.end();) {
        CopyThread* c = *it;
        if (c->isRunning()) {
            ++it;
            continue;
        }
        // isRunning() turns false shortly before run() returns, and run() still accesses owner
        // after that. Waiting for the thread must therefore come before the delete.
        c->wait();
        const QString text = c->errorText();
        delete c;
        it = copies.erase(it);
        if (!text.isEmpty()) qth_critical(frame, tr("Error"), text);
    }
    if (!copies.empty()) {
        stateLbl->setText(tr("Saving"));
        led->setColor(Led::red);
        // Allows one pending timer at a time, however often this is called. With this as its
        // context, the timer does not fire after the plug-in is gone.
        if (!statePolling) {
            statePolling = true;
            QTimer::singleShot(200, this, [this] {
                statePolling = false;
                updateStateDisplay();
            });
        }
    } else {
        stateLbl->setText(logging ? tr("Recording") : tr("Idle"));
        led->setColor(logging ? Led::green : Led::off);
        // Brings the button back in line when a log ended by itself, for example at a frame's end.
        // Without the blocker setChecked() would call onStartWrite() and start or stop a log.
        if (singleBtn->isEnabled() && singleBtn->isChecked() != logging) {
            const QSignalBlocker blocker(singleBtn);
            singleBtn->setChecked(logging);
        }
    }
    selectBtn->setEnabled(!logging);
}
