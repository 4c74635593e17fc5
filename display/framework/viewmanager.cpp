/*
 * Ties the connection to the data server to the channels and the pages that show them. Incoming
 * buffers are cut into length-prefixed records in receive() and handed by address to a channel as
 * data or metadata, or to handleAck(), which stores the server's settings and refreshes the pages'
 * lists when a caption changes. In the other direction, selections made on a page are turned into
 * set telegrams and leave through sendTelegram(). Channels come from setChannelCount(); records
 * for numbers beyond that count are dropped. A new link triggers subscribe(), and a timer
 * condenses the traffic into the receiving and overload signals.
 */
#include "display/framework/viewmanager.h"

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/ithread.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "display/framework/channel.h"
#include "display/framework/viewpage.h"
#include "util/iqtcp.h"

namespace {

// Record lengths (the length word: bytes after it).
constexpr int HEADER_LEN = UC_MIN_LEN;        // opcode, address, index, client number
// The length word does not count itself. The header's four words give 16, so a telegram with one
// value claims 20 and takes 24 bytes on the wire.
constexpr int METADATA_LEN = HEADER_LEN + 4;  // and the value
constexpr int ACK_LEN = HEADER_LEN + 8;       // and status and value
constexpr int MAX_LEN = int(sizeof(UcTelegram)) - 4;

// Where the server's procedures take the selections of the displays.
constexpr int SCAN_CENTRE_X = Param::ScanCentreX;
constexpr int SCAN_ROTATION = Param::ScanRotation;
constexpr int SPEC_RANGE_START = 592;
constexpr int SPEC_RANGE_END = 593;
constexpr int PATH_MODE = 612;
constexpr int GRID_POINTS_X = 621;
constexpr int GRID_POINTS_Y = 622;
constexpr int STEP_FORWARD = Param::StepForward;
constexpr int STEP_BACK = Param::StepBack;
constexpr int SCAN_CENTRE_ABS_X = Param::ScanCentreAbsX;
constexpr int SCAN_CENTRE_ABS_Y = Param::ScanCentreAbsY;
constexpr int SCAN_WIDTH = 0x1000;
constexpr int SCAN_HEIGHT = 0x1001;
constexpr int PATH_X = 0x1300;
constexpr int PATH_Y = 0x1301;
constexpr int PATH_COUNT = 0x1304;  // -1: the three points span a grid

// Copies instead of casting because a record may start at any byte offset, behind one of odd
// length. The caller must make sure that four bytes are readable.
int32_t word(const char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

}  // namespace

ViewManager::ViewManager(const GPlugin::PrefData* prefs, bool lossless, QObject* parent)
    : QObject(parent),
      dataClient(new IQTcp(RECEIVE_BUFFER, nullptr, "DataClient")),
      statusTimer(new QTimer(this)),
      lossless(lossless) {
    // Both settings are static and so shared by every manager, channel and plug-in in the process.
    // Null leaves in place what was set before.
    if (prefs) {
        GPlugin::setPrefs(prefs);
        Channel::_prefs = prefs;
    }
    // Direct: the receive buffer is released when the signal returns.
    connect(dataClient.get(), &IQTcp::dataReceived, this, &ViewManager::receive,
            Qt::DirectConnection);
    connect(dataClient.get(), &IQTcp::error, this, &ViewManager::networkError);
    connect(dataClient.get(), &IQTcp::connected, this, &ViewManager::connected);
    connect(statusTimer, &QTimer::timeout, this, &ViewManager::updateStatus);
    statusTimer->start(STATUS_PERIOD_MS);
}

ViewManager::~ViewManager() {
    stop();
    // The link goes first: nothing it still delivers may reach a channel being deleted.
    dataClient.reset();
}

void ViewManager::connectToServer(QString host, unsigned short port) {
    dataClient->connectToHost(host, port);
}

// Without a link the choice is merely stored, and subscribe() sends it once the connection stands.
// With a link it is sent at once.
void ViewManager::setLosslessConnection(bool on) {
    lossless = on;
    if (dataClient->state() != IQTcp::StateConnected) return;
    const int flag = on ? 1 : 0;
    sendTelegram(UC_CHRQ, UcAddr::CHRQ_TIMEOUT, 0, &flag);
}

// Gives null for any number outside the list, including the -1 of a page without a channel, so
// addPage() and removePage() can pass a page's number on unchecked.
Channel* ViewManager::getChannel(int number) const {
    return number >= 0 && number < channels.size() ? channels[number] : nullptr;
}

// The list grows but does not shrink: with four channels present, a total of 3 deletes nothing and
// channelCount stays 4. Pages hold pointers to the channels, so those must remain valid.
void ViewManager::setChannelCount(int total, int soft, const QMap<int, DataGroup>& groups) {
    bool added = false;
    while (channels.size() < total) {
        // The number equals the position in the list. receive() and handleAck() index the list
        // with the number from the telegram and depend on this.
        const int number = channels.size();
        auto* channel = new Channel(number, this, groups);
        connect(channel, &Channel::statusChanged, this, &ViewManager::statusChanged);
        channels.append(channel);
        // Asks for the metadata again, since any that came before the channel existed was dropped.
        // Without a link the request is lost, but subscribe() repeats it for the hard channels.
        sendTelegram(UC_CHRQ, UcAddr::CHRQ_RESEND_META, 0, &number);
        added = true;
    }
    if (added) refreshChannelLists();
    // receive() checks against channelCount, not against the list, so new channels get records
    // from this point on, after the pages have been given the longer list.
    channelCount = channels.size();
    // The subscription loops run over the hard channels, so the count stays in range.
    softChannelCount = std::clamp(soft, 0, channelCount);
}

void ViewManager::refreshChannelLists() {
    // Works on a copy, so that a page added or removed while the lists are handed out does not
    // upset the loop.
    const QList<ViewPage*> all = pages;
    for (ViewPage* page : all) page->setChannelList(channels);
}

void ViewManager::addPage(ViewPage* page) {
    // Once only: a second registration would send every selection twice.
    if (!page || pages.contains(page)) return;
    if (Channel* channel = getChannel(page->getChannelNo())) channel->addPage(page);
    pages.append(page);
    page->setChannelList(channels);
    connect(page, &ViewPage::rangeSelected, this, &ViewManager::selectRange);
    connect(page, &ViewPage::pointSelected, this, &ViewManager::selectPoint);
    connect(page, &ViewPage::pathSelected, this, &ViewManager::selectPath);
    connect(page, &ViewPage::angleSelected, this, &ViewManager::selectAngle);
    connect(page, &ViewPage::gridSelected, this, &ViewManager::selectGrid);
    connect(page, &ViewPage::genericTel, this, &ViewManager::sendGenericTel);
    // A page deleted without removePage must not stay listed.
    connect(page, &QObject::destroyed, this, [this, page] { pages.removeAll(page); });
}

void ViewManager::removePage(ViewPage* page) {
    if (!page) return;
    pages.removeOne(page);
    // Also drops the connection to destroyed(), so a page that has been removed can be deleted
    // later without touching this manager.
    disconnect(page, nullptr, this, nullptr);
    if (Channel* channel = getChannel(page->getChannelNo())) channel->removePage(page);
}

bool ViewManager::sendTelegram(int opcode, int address, int index, const int* value) {
    // The words are length, opcode, address, index, client number and value. Without a value the
    // sixth word is not sent: 20 bytes go out and the length word says 16. With a value it is 24
    // bytes and 20.
    int32_t t[6] = {
        value ? METADATA_LEN : HEADER_LEN, opcode, address, index, 0, value ? *value : 0};
    return dataClient->writeBlock(reinterpret_cast<const char*>(t), value ? 24 : 20);
}

// Runs for each new link. The transfer mode goes first, then the subscription, then the requests
// per channel, whose answers come back as acknowledgements to handleAck().
void ViewManager::subscribe() {
    const int flag = lossless ? 1 : 0;
    const int all = -1;
    if (!sendTelegram(UC_CHRQ, UcAddr::CHRQ_TIMEOUT, 0, &flag)) return;
    if (!sendTelegram(UC_CHRQ, UcAddr::CHRQ_SUBSCRIBE, 0, &all)) return;
    // The soft channels are the last ones in the list and are left out: with 8 channels, 2 of them
    // soft, the loop asks for 0 to 5.
    for (int i = 0; i < channelCount - softChannelCount; ++i) {
        // A failed send has closed the link; the next connection subscribes again.
        if (!sendTelegram(UC_CHRQ, UcAddr::CHRQ_RESEND_META, 0, &i)) return;
        // These are the same four addresses that handleAck() evaluates. One added here needs a
        // case there, or its answer is ignored.
        for (int address :
             {Param::ChanDGroup, Param::ChanADC, Param::ChanPoints, Param::ChanAverage})
            if (!sendTelegram(UC_GET, address, i, nullptr)) return;
    }
}

// Runs in the thread that emits dataReceived(), because the connection is direct. Nothing is
// carried over between calls, so a record cut off at the end of the buffer is dropped, not
// completed by the next one.
void ViewManager::receive(char* buffer, int length) {
    if (!buffer) return;
    long long at = 0;
    while (length - at >= 4) {
        const char* record = buffer + at;
        const int32_t len = word(record);
        // A record that claims more than is left cannot be delimited: the walk ends.
        if (len < 0 || len > length - at - 4) break;
        // Moves on before the record is looked at, so that the continue below skips a record too
        // short for a header instead of reading it again forever.
        at += 4 + static_cast<long long>(len);
        if (len < HEADER_LEN) continue;
        const int32_t opcode = word(record + 4);
        const int32_t address = word(record + 8);
        const int32_t index = word(record + 12);
        const char* payload = record + 20;
        // Compared before subtracting: any address may arrive.
        if (address >= UcAddr::DATA_FIRST && address - UcAddr::DATA_FIRST < channelCount) {
            // The channel number is contained in the address, so the index word is free and is
            // passed on with the data.
            const int c = address - UcAddr::DATA_FIRST;
            const int bytes = len - HEADER_LEN;
            // Words off a word boundary (behind an odd record) and the ragged end
            // of an odd record are copied, so a plug-in reads whole aligned words
            // and nothing beyond the record.
            const bool odd = bytes % 4 != 0;
            const int* words = reinterpret_cast<const int*>(payload);
            if (odd || reinterpret_cast<uintptr_t>(payload) % alignof(int) != 0) {
                // Rounded up to whole words and zeroed first: 6 bytes give 2 words whose last 2
                // bytes are 0. The buffer is reused by the next such record, so the pointer is
                // good for the duration of the call only.
                aligned.assign(static_cast<size_t>((bytes + 3) / 4), 0);
                if (bytes > 0) std::memcpy(aligned.data(), payload, static_cast<size_t>(bytes));
                words = aligned.data();
            }
            // The two calls count differently: sendDataOdd() is given bytes, sendData() whole
            // words. A record of 12 bytes is passed on as 3.
            if (odd)
                channels[c]->sendDataOdd(words, bytes, index);
            else
                channels[c]->sendData(words, bytes / 4, index);
            // Set for data only. Metadata and acknowledgements do not make the display count as
            // receiving.
            activity = true;
        } else if (address >= UcAddr::META_FIRST && address <= UcAddr::META_LAST) {
            if (len >= METADATA_LEN && index >= 0 && index < channelCount)
                channels[index]->sendMetadata(address, word(payload));
        } else if (opcode == UC_ACK && len >= ACK_LEN && index >= 0 && index < channelCount) {
            // The status is the first word of the payload, the value the second, hence the offset
            // of 4.
            handleAck(address, index, word(payload + 4));
        }
    }
}

// Takes a single acknowledgement in the layout that receive() walks. Offset 24 is the value: 4
// bytes of length, 16 of header and 4 of status lie before it.
void ViewManager::receiveAckTel(void* tel) {
    if (!tel) return;
    const char* record = static_cast<const char*>(tel);
    const int32_t len = word(record);
    const int32_t index = word(record + 12);
    if (len < ACK_LEN || word(record + 4) != UC_ACK || index < 0 || index >= channelCount) return;
    handleAck(word(record + 8), index, word(record + 24));
}

// Callers have already checked the index against channelCount. Each comparison has to come before
// its assignment, otherwise a change could not be noticed.
void ViewManager::handleAck(int address, int index, int value) {
    Channel* channel = channels[index];
    bool changed = false;
    switch (address) {
        case Param::ChanADC:
            changed = channel->signalSource != value;
            channel->signalSource = value;
            break;
        case Param::ChanPoints:
            changed = channel->pointCount != value;
            channel->pointCount = value;
            break;
        case Param::ChanAverage:
            channel->averageCount = value;
            break;
        case Param::ChanDGroup:
            changed = channel->getDataGroup() != value;
            channel->setDataGroup(value);
            break;
        default:
            return;
    }
    // The selectors show source, points and group in their captions.
    if (changed) refreshChannelLists();
}

// The order matters: the unsubscription needs the link that is closed below, and the pages are
// detached before the wait. The pages themselves are not deleted. The destructor calls this too,
// and after an earlier stop() it finds no pages left to detach.
void ViewManager::stop() {
    const int all = -1;
    sendTelegram(UC_CHRQ, UcAddr::CHRQ_UNSUBSCRIBE, 0, &all);
    for (Channel* channel : channels) channel->removeAllPages();
    for (ViewPage* page : pages) disconnect(page, nullptr, this, nullptr);
    pages.clear();
    if (!dataClient->disconnect()) return;
    // Gives the reader up to 50 times 20 ms, about one second, to finish; after that it goes on
    // regardless.
    for (int i = 0; i < 50 && dataClient->readerRunning(); ++i) IThread::sleep(20);
}

void ViewManager::networkError() {}

void ViewManager::connected(bool up) {
    if (up) subscribe();
    activity = true;
}

// Reports changes, not states. The flag collects what came since the last tick and is cleared
// afterwards, so the first tick without new activity emits receiving(false).
void ViewManager::updateStatus() {
    if (activity != receivingState) {
        receivingState = activity;
        emit receiving(receivingState);
    }
    activity = false;
    // Reading the overload also resets it, so it is fetched once per tick and kept for both the
    // comparison and the signal.
    const bool over = dataClient->getAndClearOverload();
    if (over != overloadState) {
        overloadState = over;
        emit overload(over);
    }
}

void ViewManager::dataTimeout() {
    emit receiving(false);
    emit overload(false);
    // Brought in line with the signal just emitted, so that updateStatus() reports the next
    // overload as a change.
    overloadState = false;
}

// Values outside the 32 bits of the telegram are held at the limit instead of wrapping: 3000000000
// is sent as 2147483647, not as a negative number.
bool ViewManager::sendSet(int address, int index, long long value) {
    const int v = static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    return sendTelegram(UC_SET, address, index, &v);
}

void ViewManager::selectPoint(::Int32 point, ::Int32 targetAddr, ::Int32 targetIdx) {
    // The page supplies the target along with the point. Without a positive address and a valid
    // index there is nowhere to send it, and the point is dropped.
    if (targetAddr > 0 && targetIdx >= 0) sendSet(targetAddr, targetIdx, point);
}

void ViewManager::selectAngle(::Int32 angle) {
    sendSet(SCAN_ROTATION, 0, angle);
}

void ViewManager::selectRange(QRect range, GPlugin::DataTrigger origin) {
    // In 64 bits: sizes and centres of rectangles near the ends of the int range.
    const long long left = range.left(), right = range.right();
    const long long top = range.top(), bottom = range.bottom();
    // QRect's right and bottom edges belong to the rectangle, hence the + 1: from 0 to 99 is a
    // width of 100. As a scan range it is sent as 100 / 10 = 10, with the centre 99 / 2 = 49 sent
    // as 4.
    const long long width = right - left + 1, height = bottom - top + 1;
    const long long cx = (left + right) / 2, cy = (top + bottom) / 2;
    switch (origin) {
        case GPlugin::Scan:
            if (left <= right && top <= bottom) {
                sendSet(SCAN_WIDTH, 0, width / 10);
                sendSet(SCAN_HEIGHT, 0, height / 10);
                sendSet(SCAN_CENTRE_ABS_X, 0, cx / 10);
                sendSet(SCAN_CENTRE_ABS_Y, 0, cy / 10);
            } else if (top > bottom && left < right) {
                // A rectangle with a width but no height, as its bottom lies above its top. Only
                // the X values are sent, so the height and the Y centre on the server are left as
                // they are.
                sendSet(SCAN_WIDTH, 0, width / 10);
                sendSet(SCAN_CENTRE_X, 0, cx / 10);
            }
            break;
        case GPlugin::Spc0:
        case GPlugin::Spc1:
        case GPlugin::Spc2:
        case GPlugin::Spc3:
            if (right > left) {
                // Turns the trigger into the index 0 to 3, which relies on Spc0 to Spc3 being
                // consecutive. An empty or reversed range has been turned away before.
                const int k = origin - GPlugin::Spc0;
                sendSet(SPEC_RANGE_START, k, left);
                sendSet(SPEC_RANGE_END, k, right);
            }
            break;
        case GPlugin::Step: {
            // The sign chooses the address and the axis the index, so the amount sent is positive.
            // A rectangle of one unit at (30, -5) has width / 2 = 0 and gives dx = 30 and dy = -5:
            // 30 forward on index 0 and 5 back on index 1. Zero sends nothing.
            const long long dx = cx - width / 2, dy = cy - height / 2;
            if (dx > 0) sendSet(STEP_FORWARD, 0, dx);
            if (dx < 0) sendSet(STEP_BACK, 0, -dx);
            if (dy > 0) sendSet(STEP_FORWARD, 1, dy);
            if (dy < 0) sendSet(STEP_BACK, 1, -dy);
            break;
        }
        default:
            break;
    }
}

// Paths from other sources than a scan are ignored. The count goes out last, after the points it
// covers, and coordinates are divided by 10 as in selectRange().
void ViewManager::selectPath(PathList path, GPlugin::DataTrigger origin) {
    if (origin != GPlugin::Scan) return;
    sendSet(PATH_MODE, 0, 1);
    for (int i = 0; i < path.size(); ++i) {
        sendSet(PATH_X, i, path[i].x() / 10);
        sendSet(PATH_Y, i, path[i].y() / 10);
    }
    sendSet(PATH_COUNT, 0, path.size());
}

void ViewManager::selectGrid(PathList rect, ::Int32 pointsX, ::Int32 pointsY,
                             GPlugin::DataTrigger origin) {
    // Exactly three points are needed to span the grid; with any other number nothing is sent, not
    // even the mode. The same point addresses serve a path, so the -1 at the end is what tells the
    // two apart.
    if (origin != GPlugin::Scan || rect.size() != 3) return;
    sendSet(PATH_MODE, 0, 1);
    for (int i = 0; i < 3; ++i) {
        sendSet(PATH_X, i, rect[i].x() / 10);
        sendSet(PATH_Y, i, rect[i].y() / 10);
    }
    sendSet(GRID_POINTS_X, 0, pointsX);
    sendSet(GRID_POINTS_Y, 0, pointsY);
    sendSet(PATH_COUNT, 0, -1);
}

// Passes a telegram from a page on unchanged. It has to begin with its length word, which does not
// count itself, hence len + 4 bytes. traceError() gives true when its condition does not hold, so
// a length below the header or beyond UcTelegram is logged and not sent.
void ViewManager::sendGenericTel(void* tel) {
    if (!tel) return;
    const int32_t len = word(static_cast<const char*>(tel));
    // The length word decides how much is read from the caller's memory.
    if (traceError(len >= HEADER_LEN && len <= MAX_LEN,
                   "DataClient: generic telegram of length %d refused", len))
        return;
    dataClient->writeBlock(static_cast<const char*>(tel), len + 4);
}
