#include "display/framework/channel.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "base/error.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/viewpage.h"
#include "util/framebuffer.h"

const GPlugin::PrefData* Channel::_prefs = nullptr;

namespace {

bool visibleGroup(const DataGroup& g) {
    return !g.hidePage && !g.suppressed;
}

// Writes one file under the name completed for base, extension and suffix
// (the path goes to *path); write gets the name in the file system's
// encoding, or null when every numbered name is taken. A name that another
// writer took between completing and creating is completed again.
template <typename Write>
int writeNewFile(const QString& base, const QString& extension, const QString& suffix,
                 QString* path, Write write) {
    for (int attempt = 0;; ++attempt) {
        *path = SnapshotMgr::completeFilename(base, extension, suffix);
        const QByteArray local = QFile::encodeName(*path);
        const int rc = write(path->isEmpty() ? nullptr : local.constData());
        if (rc != 2 || path->isEmpty() || attempt == 8 || !QFileInfo::exists(*path)) return rc;
    }
}

}  // namespace

ChannelSnBuffer::ChannelSnBuffer() = default;
ChannelSnBuffer::~ChannelSnBuffer() = default;

Channel::Channel(int number, QObject* parent, const QMap<int, DataGroup>& groups)
    : QObject(parent), groups(&groups), number(number), frameBuffer(new FrameBuffer) {
    // Snapshot files and the data log never replace a file.
    frameBuffer->setCreateNew(true);
    snapshotMgr =
        new SnapshotMgr(QStringLiteral("Channel_%1").arg(number), _prefs, this, number, this);
    snapshotMgr->setName(QStringLiteral("Channel_%1").arg(number));
}

Channel::~Channel() {
    // The manager may still wait for a save that calls this provider.
    delete snapshotMgr;
}

QString Channel::getSnapshotName() const {
    return snapshotMgr->getName();
}

template <typename F>
void Channel::forEachHead(F f) {
    // A copy: a plug-in's reaction may add or remove pages.
    const QList<ViewPage*> all = pages;
    for (ViewPage* page : all)
        if (GPlugin* head = page->getFirstPlugin()) f(head);
}

void Channel::setDataGroup(int group) {
    auto g = groups->constFind(group);
    if (g == groups->constEnd()) return;
    dataGroup = group;
    snapshotMgr->setDataGroup(group);
    stopped = false;
    try {
        frameBuffer->setActive(g->storeFrame && visibleGroup(*g));
    } catch (const OomError&) {
        stop();
    }
}

bool Channel::getEnabled() const {
    auto g = groups->constFind(dataGroup);
    return g != groups->constEnd() && visibleGroup(*g);
}

void Channel::fireFrameTrigger() {
    sinceTrigger = 0;
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgChannelFrame, number);
}

void Channel::sendData(const int* data, int count, int index) {
    if (stopped) return;
    if (count == 0) {
        if (sinceTrigger != 0) fireFrameTrigger();
        return;
    }
    frameBuffer->savePermCsv(data, count);
    const int k = pointWords;
    if (k == 1 || count < 0 || !data) {
        storeAndPass(data, count, index);
        return;
    }
    // The server cuts its blocks at any word: the words of a point that the
    // block does not finish wait for the block that continues it.
    const int* words = data;
    long long at = index;
    long long n = count;
    if (!carry.empty() && at == carryIndex + static_cast<long long>(carry.size())) {
        joined.assign(carry.begin(), carry.end());
        joined.insert(joined.end(), data, data + count);
        words = joined.data();
        at = carryIndex;
        n = static_cast<long long>(joined.size());
    }
    carry.clear();
    // Words before the first point start belong to a point whose beginning
    // never arrived.
    const long long skip = std::min(n, ((k - at % k) % k + k) % k);
    words += skip;
    at += skip;
    n -= skip;
    const long long whole = n / k * k;
    carry.assign(words + whole, words + n);
    carryIndex = at + whole;
    if (whole > 0 && at <= INT_MAX)
        storeAndPass(words, static_cast<int>(whole), static_cast<int>(at));
}

void Channel::storeAndPass(const int* data, int count, int index) {
    while (count > 0) {
        const int rc = frameBuffer->addData(data, count, index);
        const int taken = count - std::max(rc, 0);
        passData(data, taken, index);
        sinceTrigger += taken;
        data += taken;
        // Words past the largest index have no place: the block ends there.
        const long long next = static_cast<long long>(index) + taken;
        if (next > INT_MAX) return;
        index = static_cast<int>(next);
        count = std::max(rc, 0);
        if (rc == 0) return;
        if (frameBuffer->capacity() != 0 && sinceTrigger != 0) fireFrameTrigger();
        if (rc < 0) return;
    }
}

void Channel::passData(const int* words, int count, int index) {
    // Whole points only (sendData keeps the rest), counted and indexed in points.
    const int k = pointWords;
    if (count < k) return;
    forEachHead([&](GPlugin* head) { head->setData(words, count / k, index / k); });
}

void Channel::sendDataOdd(const int* data, int bytes, int index) {
    // A stopped channel drops these as well.
    if (stopped) return;
    forEachHead([&](GPlugin* head) { head->setDataOdd(data, bytes, index); });
}

void Channel::sendMetadata(int key, int value) {
    try {
        if (key == 0x2010) {
            pointWords = GPlugin::pointWords(value);
            carry.clear();
            // A stored frame holds RangeX x RangeY whole points.
            frameBuffer->setSampleWords(pointWords);
        }
        if (!stopped) forEachHead([&](GPlugin* head) { sendSingleMetadata(head, key, value); });
        frameBuffer->setMetaData(key, value);
    } catch (const OomError&) {
        stop();
    }
}

void Channel::sendSingleMetadata(GPlugin* p, int key, int value) {
    switch (key) {
        case 0x2001:
            p->setDataOrder(GPlugin::DataOrder(value));
            break;
        case 0x2002:
            p->setDataRangeX(value);
            break;
        case 0x2003:
            p->setDataRangeY(value);
            break;
        case 0x2004:
            p->setDataPhysX(value);
            break;
        case 0x2005:
            p->setDataPhysY(value);
            break;
        case 0x2006:
            p->setDataOffsetX(value);
            break;
        case 0x2007:
            p->setDataOffsetY(value);
            break;
        case 0x2008:
            p->setDataRotation(value);
            break;
        case 0x2009:
            // A number below the group count that is no key of the map (groups
            // with gaps) gives the trigger of an empty group.
            if (value >= 0 && value < groups->size())
                p->setDataTrigger(GPlugin::DataTrigger(groups->value(value).trigger));
            break;
        case 0x200A:
            p->setDataPhysVal(value);
            break;
        case 0x200C:
            p->setDataPhysValNumerator(value);
            break;
        case 0x2010:
            p->setDataEncoding(GPlugin::DataEncoding(value));
            break;
        case 0x2011:
            p->setDataBinning(value);
            break;
        case 0x2012:
            p->setDataUnitX(value);
            break;
        case 0x2013:
            p->setDataUnitVal(value);
            break;
        case 0x2014:
            p->setDataOffsetVal(value);
            break;
        case 0x2015:
            p->setFixXY(value != 0);
            break;
        case 0x2016:
            p->setDataScanSpeed(value);
            break;
        case 0x2017:
            p->setDataRangeZ(value);
            break;
        case 0x2018:
            p->setDataPhysZ(value);
            break;
        case 0x2019:
            p->setDataOffsetZ(value);
            break;
        case 0x2020:
            p->setDataUnitZ(value);
            break;
        case 0x2100:
            if (value != 0) p->init();
            break;
        default:
            break;
    }
}

void Channel::replayMetaData(GPlugin* p) {
    // A copy: a plug-in's reaction may change the stored items.
    const std::map<int, int> items = frameBuffer->metaData();
    for (const auto& [key, value] : items) sendSingleMetadata(p, key, value);
}

void Channel::replayFrame(GPlugin* plugin) {
    if (!replayQueue.contains(plugin)) replayQueue.append(plugin);
    if (replayScheduled) return;
    replayScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // An out-of-memory error here stops the channel as one in sendMetadata does.
        try {
            replayFrameInt();
        } catch (const OomError&) {
            replayQueue.clear();
            stop();
        }
    });
}

void Channel::replayFrameInt(GPlugin* plugin) {
    replayScheduled = false;
    if (plugin && !replayQueue.contains(plugin)) replayQueue.append(plugin);
    const QList<QPointer<GPlugin>> queue = replayQueue;
    replayQueue.clear();
    for (const QPointer<GPlugin>& p : queue) {
        if (!p) continue;
        p->init();
        replayMetaData(p);
        if (!p) continue;
        unsigned fill = 0;
        const int* words = frameBuffer->getData(&fill);
        int at = frameBuffer->frameStart();
        // Blocks of whole points: a point never spans two replayed blocks.
        const int k = pointWords;
        const unsigned block = unsigned(REPLAY_BLOCK / k * k);
        for (unsigned done = 0; words && done < fill && p;) {
            const int n = int(std::min<unsigned>(block, fill - done));
            if (k > 1 && n < k) break;
            p->setData(words + done, n / k, at / k);
            done += unsigned(n);
            at += n;
        }
    }
}

void Channel::addPage(ViewPage* page) {
    if (pages.contains(page)) return;
    pages.append(page);
    if (stopped) return;
    if (GPlugin* head = page->getFirstPlugin()) {
        try {
            replayFrameInt(head);
        } catch (const OomError&) {
            stop();
        }
    }
}

bool Channel::removePage(ViewPage* page) {
    return pages.removeOne(page);
}

void Channel::removeAllPages() {
    pages.clear();
}

void Channel::stop() {
    stopped = true;
    frameBuffer->setActive(false);
    emit statusChanged(tr("Not enough memory available.\nStopped data channel %1 (#%2).")
                           .arg(getSnapshotName())
                           .arg(number),
                       -1, 2);
}

SnapshotBuffer* Channel::snapshotData(int) {
    auto copy = std::make_unique<ChannelSnBuffer>();
    copy->frame = std::make_unique<FrameBuffer>(*frameBuffer, frameBuffer->dimensions() > 1);
    return copy.release();
}

bool Channel::saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                           QString* message) {
    // On a save thread only the copy, the preferences and the copied name are read.
    const auto* copy = dynamic_cast<const ChannelSnBuffer*>(buffer);
    FrameBuffer* frame = copy && copy->frame ? copy->frame.get() : frameBuffer.get();
    const QByteArray channel = (buffer ? buffer->name : getSnapshotName()).toUtf8();
    const bool lineOriented = _prefs && _prefs->ascLineOrient && *_prefs->ascLineOrient;
    const int dimension = frame->dimensions();
    const bool text = types & 0x02, binary = types & 0x04;
    const bool skipped = (text && dimension != 1 && dimension != 2) || (binary && dimension != 2);

    bool ran = false, failed = false;
    int failure = 0;
    QString last, failedFile;
    // Every file counts: the first one that fails is the one reported.
    auto write = [&](const char* extension, const char* suffix, auto writer) {
        QString path;
        const int rc =
            writeNewFile(base, QLatin1String(extension), QLatin1String(suffix), &path, writer);
        ran = true;
        last = path;
        if (rc >= 2 && !failed) {
            failed = true;
            failure = rc;
            failedFile = path;
        }
    };
    if (text && dimension == 1)
        write("csv", "", [&](const char* f) { return frame->saveLineCsv(f, channel.constData()); });
    if (text && dimension == 2) {
        write("asc", "fwd", [&](const char* f) {
            return frame->saveFrameAsc(f, channel.constData(), true, lineOriented);
        });
        write("asc", "bwd", [&](const char* f) {
            return frame->saveFrameAsc(f, channel.constData(), false, lineOriented);
        });
    }
    if (binary && dimension == 2) {
        write("bcrf", "fwd",
              [&](const char* f) { return frame->saveFrameBcr(f, channel.constData(), true); });
        write("bcrf", "bwd",
              [&](const char* f) { return frame->saveFrameBcr(f, channel.constData(), false); });
    }
    if (ran && !skipped && message) {
        if (!failed)
            *message = tr("Frame written to ") + last;
        else
            *message = tr("Failed to write frame to ") + failedFile +
                       (failure == 3 ? tr(" - out of memory") : QString());
    }
    return !failed;
}

bool Channel::startLogging(QString base, QString* message) {
    const QByteArray channel = getSnapshotName().toUtf8();
    if (base.isEmpty()) {
        frameBuffer->startPermCsv("", channel.constData());
        if (message) *message = tr("Finished continous output");
        return true;
    }
    QString path;
    const int rc =
        writeNewFile(base, QStringLiteral("csv"), QStringLiteral("log"), &path, [&](const char* f) {
            // No name left: the open log ends all the same.
            if (!f) {
                frameBuffer->startPermCsv("", nullptr);
                return 2;
            }
            return frameBuffer->startPermCsv(f, channel.constData());
        });
    const bool ok = rc == 0 || rc == 1;
    if (message)
        *message =
            (ok ? tr("Started continous output to ") : tr("Failed to start continous output to ")) +
            path;
    return ok;
}

void Channel::provokeFullTrigger() {
    if (frameBuffer->getFilled()) fireFrameTrigger();
}

void Channel::postMessage(QString text, int displayTime, int severity) {
    emit statusChanged(text, displayTime, severity);
}

void Channel::onSnapshotChange() {
    for (ViewPage* page : pages) page->updateDisplay();
}
