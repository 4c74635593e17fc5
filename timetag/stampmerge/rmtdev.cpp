/*
 * Moves settings between one device and its dialog, and writes the blocks received from that
 * device to its temporary file. readConfig() fills the fields from the library and configure()
 * sends them back; Apply, Close, Cancel and the start of a recording are built from these two. The
 * library works on one current device, so configure(), readConfig() and the polling methods
 * address this one before their other calls. takeBlock() runs on the library's receive thread and
 * touches just the record file and the atomic event count; the rest belongs to the GUI thread.
 */
#include "timetag/stampmerge/rmtdev.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "timetag/chronolib.h"
#include "timetag/stampmerge/stampmerge.h"
#include "util/led.h"

namespace {

constexpr int PARAM_CHANNEL_CONNECT = 48;
constexpr int PARAM_SIGNAL_TYPE = 960;
constexpr int PARAM_DATA_START = 699;

// The library's delay range either side of zero, in ns, by device type.
double delayRangeNs(int devType) {
    // A type not listed gets 0.0, which leaves the delay fields with 0 as their one value.
    switch (devType) {
        case 0:
        case 2:
        case 3:
            return 50.0;
        case 1:
            return 100.0;
        default:
            return 0.0;
    }
}

// Page 0 holds nine inputs, the start and stops 1 to 8; the later pages hold eight. Page 1
// therefore begins at 9 and page 3 at 25.
int firstChannelOfPage(int p) {
    return p == 0 ? 0 : 8 * p + 1;
}

// The inverse of firstChannelOfPage(): input 8 is still on page 0, 9 gives 8 / 8 = 1 and 32 gives
// 31 / 8 = 3.
int pageOfChannel(int k) {
    return k <= 8 ? 0 : (k - 1) / 8;
}

// The decimals are set before the range and the value because the spin box rounds both to the
// decimals it has at that moment. A negative decimals keeps Qt's default of two, and a null suffix
// leaves the field without a unit.
QDoubleSpinBox* makeSpin(QWidget* parent, const char* suffix, double lo, double hi, double step,
                         double value, int decimals = -1) {
    auto* s = new QDoubleSpinBox(parent);
    if (decimals >= 0) s->setDecimals(decimals);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setValue(value);
    if (suffix) s->setSuffix(QString::fromLatin1(suffix));
    return s;
}

}  // namespace

// Builds the row widgets and the dialog without touching the device. The row widgets are children
// of the window but in no layout yet; StampMerge::search() places them once connect() has
// succeeded.
RmtDev::RmtDev(QWidget* parent, unsigned int devNo, int devType)
    : QObject(parent), devNo(devNo), devType(devType) {
    serialEdit = new QLineEdit(parent);
    idEdit = new QLineEdit(parent);
    eventsEdit = new QLineEdit(parent);
    eventsEdit->setReadOnly(true);
    lossLed = new Led(parent);
    recordBox = new QCheckBox(parent);
    recordBox->setChecked(true);
    configButton = new QPushButton(QStringLiteral("Configure"), parent);

    dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Tolvo Parameters"));
    dialog->setPalette(parent ? parent->palette() : dialog->palette());
    auto* grid = new QGridLayout(dialog);
    grid->setSpacing(8);
    tabs = new QTabWidget(dialog);
    const char* pageNames[kPages] = {"Start...8", "9...16", "17...24", "25...32"};
    // Needed during construction only: the pages own their grids.
    QGridLayout* pageGrids[kPages];
    for (int p = 0; p < kPages; ++p) {
        pages[p] = new QWidget(tabs);
        pageGrids[p] = new QGridLayout(pages[p]);
        pageGrids[p]->setSpacing(8);
        const char* headers[] = {"Enable", "Type", "Trigger", "Threshold", "Signal Delay"};
        for (int h = 0; h < 5; ++h)
            pageGrids[p]->addWidget(new QLabel(QString::fromLatin1(headers[h]), pages[p]), 0,
                                    h + 1);
        // The filter columns belong to stops 1 to 5, which are all on the first page.
        if (p == 0) {
            pageGrids[p]->addWidget(new QLabel(QStringLiteral("Filter"), pages[p]), 0, 7);
            pageGrids[p]->addWidget(new QLabel(QStringLiteral("Filter Channels"), pages[p]), 0, 8,
                                    1, 5);
        }
        tabs->addTab(pages[p], QString::fromLatin1(pageNames[p]));
    }
    const double range = delayRangeNs(devType);
    for (int k = 0; k < kChannels; ++k) {
        int p = pageOfChannel(k);
        QWidget* page = pages[p];
        QGridLayout* g = pageGrids[p];
        // Row 0 of a page holds the headers, so its first input goes to row 1: input 9 on page 1
        // gives 9 - 9 + 1 = 1.
        int row = k - firstChannelOfPage(p) + 1;
        ChannelRow& r = rows[k];
        r.name =
            new QLabel(k == 0 ? QStringLiteral("Start") : QStringLiteral("Stop %1").arg(k), page);
        r.enable = new QCheckBox(page);
        r.type = new QComboBox(page);
        // The order is part of the device mapping: configure() sends index + 1, readConfig()
        // subtracts it again, and showConditioning() takes index 2 for Misc.
        r.type->addItems({QStringLiteral("LVTTL"), QStringLiteral("NIM"), QStringLiteral("Misc")});
        r.edge = new QComboBox(page);
        // The index itself is the library's edge value, 0 for falling and 1 for rising, so the
        // order must stay.
        r.edge->addItems({QStringLiteral("Falling Edge"), QStringLiteral("Rising Edge")});
        // The library's threshold range: a narrower field would move a device's
        // threshold to its end on Apply.
        r.threshold = makeSpin(page, "V", -5, 5, 0.1, 2);
        // Three decimals: the library's delays are whole ps.
        r.delay = makeSpin(page, "ns", -range, range, 0.1, 0, 3);
        g->addWidget(r.name, row, 0);
        g->addWidget(r.enable, row, 1);
        g->addWidget(r.type, row, 2);
        g->addWidget(r.edge, row, 3);
        g->addWidget(r.threshold, row, 4);
        g->addWidget(r.delay, row, 5);
        // The other rows keep null filter pointers, which readConfig() and configure() test before
        // they use them.
        if (k >= 1 && k <= 5) {
            r.filter = new QComboBox(page);
            r.filter->addItems({QStringLiteral("None"), QStringLiteral("Mute"),
                                QStringLiteral("Coinc"), QStringLiteral("Sync")});
            g->addWidget(r.filter, row, 7);
            for (int j = 0; j < 5; ++j) {
                r.filterChannels[j] = new QCheckBox(page);
                g->addWidget(r.filterChannels[j], row, 8 + j);
            }
        }
        // Connected after addItems(), which changes the index from -1 to 0 and would emit the
        // signal. updateDialog() walks over all rows, and those not built yet still hold null
        // pointers.
        QObject::connect(r.type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                         &RmtDev::updateDialog);
        showConditioning(r);
    }
    grid->addWidget(tabs, 0, 0, 8, 8);

    grid->addWidget(new QLabel(QStringLiteral("Markers"), dialog), 9, 0);
    auto* markerRow = new QGridLayout;
    for (int i = 0; i < kMarkers; ++i) {
        markerBoxes[i] = new QCheckBox(dialog);
        // Marker i is bit i of markerMask. 0 to 3 read "0up" to "3up", 4 is the tick, and 5 to 8
        // read "0dn" to "3dn"; 6, for example, gives 6 - 5 = "1dn".
        QString label = i == 4 ? QStringLiteral("ms Tick")
                               : QStringLiteral("%1%2")
                                     .arg(i < 4 ? i : i - 5)
                                     .arg(i < 4 ? QStringLiteral("up") : QStringLiteral("dn"));
        // Placed as they are, the boxes' fixed height would bound the row's and cut
        // the labels; centred, they leave the row the labels' height.
        markerRow->addWidget(markerBoxes[i], 0, 3 * i, Qt::AlignVCenter);
        markerRow->addWidget(new QLabel(label, dialog), 0, 3 * i + 1, Qt::AlignRight);
        markerRow->addWidget(new QLabel(QStringLiteral(" "), dialog), 0, 3 * i + 2, Qt::AlignRight);
    }
    grid->addLayout(markerRow, 9, 2, 1, 6, Qt::AlignLeft);

    // The ranges are the library's: wider values would only be refused on Apply.
    coincWindow = makeSpin(dialog, "ns", 0, 2000000, 1, 0);
    singleStopBox = new QCheckBox(dialog);
    grid->addWidget(new QLabel(QStringLiteral("Other"), dialog), 10, 0);
    grid->addWidget(new QLabel(QStringLiteral("Coinc Win.:"), dialog), 10, 2);
    grid->addWidget(coincWindow, 10, 3);
    grid->addWidget(new QLabel(QStringLiteral(" Single Stop:"), dialog), 10, 4);
    grid->addWidget(singleStopBox, 10, 5);

    generateBox = new QCheckBox(dialog);
    period = makeSpin(dialog, "ns", 10, 500, 10, 40);
    burstCount = makeSpin(dialog, nullptr, 1, 1000, 1, 1, 0);
    burstDistance = makeSpin(dialog, "us", 0, 200, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Generate"), dialog), 11, 0);
    grid->addWidget(generateBox, 11, 1);
    grid->addWidget(new QLabel(QStringLiteral("Period:"), dialog), 11, 2);
    grid->addWidget(period, 11, 3);
    grid->addWidget(new QLabel(QStringLiteral(" Burst Count:"), dialog), 11, 4);
    grid->addWidget(burstCount, 11, 5);
    grid->addWidget(new QLabel(QStringLiteral(" Burst Dist.:"), dialog), 11, 6);
    grid->addWidget(burstDistance, 11, 7);
    grid->addWidget(new QLabel(QStringLiteral("   "), dialog), 12, 2);

    auto* buttons = new QGridLayout;
    calibrateButton = new QPushButton(QStringLiteral("Calibrate"), dialog);
    applyButton = new QPushButton(QStringLiteral("Apply"), dialog);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    closeButton = new QPushButton(QStringLiteral("Close"), dialog);
    buttons->addWidget(calibrateButton, 0, 0, Qt::AlignLeft);
    buttons->addWidget(applyButton, 0, 2);
    buttons->addWidget(cancelButton, 0, 3);
    buttons->addWidget(closeButton, 0, 4);
    // The empty column 1 takes the spare width, which keeps Calibrate at the left and the other
    // three buttons at the right.
    buttons->setColumnStretch(1, 1000);
    grid->addLayout(buttons, 13, 0, 1, 13);

    QObject::connect(configButton, &QPushButton::clicked, this, &RmtDev::openConfig);
    QObject::connect(applyButton, &QPushButton::clicked, this, &RmtDev::applyConfig);
    QObject::connect(cancelButton, &QPushButton::clicked, this, &RmtDev::cancelConfig);
    QObject::connect(closeButton, &QPushButton::clicked, this, &RmtDev::closeConfig);
    QObject::connect(calibrateButton, &QPushButton::clicked, this, &RmtDev::calibrate);
    // Removes nothing yet, as channelCount still has its default of 33; connect() repeats it with
    // the device's own count.
    removeEmptyPages();
}

// Leaves the library connection alone: disconnect() has to come earlier, as in connect() after a
// failed set-up and in ~StampMerge(). This object became a child of the window before its widgets
// did, so when Qt deletes the window's children in order, the widgets deleted here still exist.
// Their destructors take them off the parent's list, so they are not deleted twice.
RmtDev::~RmtDev() {
    recordFile.close();
    if (tmpFile) fclose(tmpFile);
    // The row widgets belong to the window's grid; a record destroyed before
    // its row was placed takes them along.
    for (QWidget* w : std::initializer_list<QWidget*>{serialEdit, idEdit, eventsEdit, lossLed,
                                                      recordBox, configButton, dialog})
        delete w;
}

// Keeps the library's count within rows[]: 40 would give 33 and -1 would give 0. The loops that
// talk to the device per input rely on this bound.
int RmtDev::usedChannels() const {
    return std::max(0, std::min(channelCount, int(kChannels)));
}

// With a parent that is not a StampMerge the result is dropped without a box.
void RmtDev::report(int rc, const QString& fct) {
    if (auto* w = qobject_cast<StampMerge*>(parent())) w->checkRc(rc, fct);
}

// Opens the device if needed, then reads its settings into the dialog; on an open device it just
// sets up and reads again. The result is the first failure. When set-up fails, a connection made
// by this call is closed again, while one that was open before stays open.
int RmtDev::connect() {
    int rc = 0;
    bool fresh = false;
    if (!connected) {
        rc = TDC_connect(static_cast<int>(devNo));
        connected = rc == 0;
        fresh = connected;
    }
    if (connected) {
        int r = TDC_getMarkersEnabled(&markerMask);
        const int indices[] = {0, 2, 3, 4, 5, 6, 7};
        for (int i = 0; r == 0 && i < 7; ++i)
            r = UL_setParameter(static_cast<int>(devNo), PARAM_CHANNEL_CONNECT, indices[i], 0);
        if (r == 0) r = readConfig();
        if (rc == 0) rc = r;
        // A device that connected but cannot be set up is not left open behind
        // a record that is about to go.
        if (r != 0 && fresh) disconnect();
    }
    dialog->setWindowTitle(QStringLiteral("Tolvo Parameters ") + serialEdit->text());
    // A calibration may already be running, so the button stays disabled until updateBtn() has
    // seen its end.
    int running = 0;
    TDC_getCalibrationState(&running);
    calibrateButton->setEnabled(!running);
    if (running) QTimer::singleShot(50, this, &RmtDev::updateBtn);
    updateGui();
    removeEmptyPages();
    return rc;
}

// The flag is cleared before the library call, so a second call does nothing and returns 0,
// whatever the first one returned.
int RmtDev::disconnect() {
    if (!connected) return 0;
    connected = false;
    return TDC_disconnect(static_cast<int>(devNo));
}

// Fills the dialog from the device and drops edits that were not applied. The first failing code
// in the rc chain is returned, and the later calls of that chain are skipped.
int RmtDev::readConfig() {
    int rc = TDC_addressDevice(static_cast<int>(devNo));
    // Must follow the addressing, as it takes no device number, and precede the loop below, which
    // usedChannels() bounds with this count.
    channelCount = TDC_getChannelCount();
    int start = 0, mask = 0, single = 0, window = 0;
    if (rc == 0) rc = TDC_getChannelsEnabled(&start, &mask);
    if (rc == 0) rc = TDC_getMarkersEnabled(&markerMask);
    if (rc == 0) rc = TDC_getSingleStopPreselection(&single);
    if (rc == 0) rc = TDC_getDeviceParams(&window, nullptr);
    singleStopBox->setChecked(single != 0);
    coincWindow->setValue(window / 1000.0);

    // Declared outside the loop so that a row whose read is skipped after a failure gets the last
    // threshold held here, at first the one shown for the start input, and not an undefined
    // number.
    double threshold = rows[0].threshold->value();
    for (int k = 0; k < usedChannels(); ++k) {
        ChannelRow& r = rows[k];
        int edge = 0, type = 0, delay = 0;
        if (rc == 0) rc = TDC_getSignalConditioning(k, &edge, &threshold);
        if (rc == 0) rc = UL_inquireParameter(static_cast<int>(devNo), PARAM_SIGNAL_TYPE, k, &type);
        if (rc == 0) rc = TDC_getChannelDelay(k, &delay);
        // Stop k is bit k - 1, so a mask of 0x5 enables stops 1 and 3. The unsigned shift keeps
        // bit 31, which is stop 32, free of sign extension.
        bool enabled = k == 0 ? start != 0 : ((static_cast<unsigned>(mask) >> (k - 1)) & 1u) != 0;
        r.enable->setChecked(enabled);
        r.delay->setValue(delay / 1000.0);
        {
            // Without the block a changed type would run updateDialog() over all rows in the
            // middle of the load; showConditioning() below does what this row needs.
            QSignalBlocker block(r.type);
            r.type->setCurrentIndex(type - 1);
        }
        r.edge->setCurrentIndex(edge);
        r.threshold->setValue(threshold);
        showConditioning(r);
        if (r.filter) {
            int ftype = 0, fmask = 0;
            TDC_getFilter(k, &ftype, &fmask);
            r.filter->setCurrentIndex(ftype);
            // Box j stands for bit j + 2, as in configure(): 0x14 has bits 2 and 4 set and checks
            // boxes 0 and 2.
            for (int j = 0; j < 5; ++j)
                r.filterChannels[j]->setChecked(((static_cast<unsigned>(fmask) >> (j + 2)) & 1u) !=
                                                0);
        }
    }
    for (int i = 0; i < kMarkers; ++i) markerBoxes[i]->setChecked((markerMask >> i) & 1);
    return rc;
}

// Sends the fields to the device and returns the first failure among the results it collects.
// start() calls it too, so a recording runs with the fields as they stand, whether Apply was
// pressed or not.
int RmtDev::configure() {
    int start = rows[0].enable->isChecked() ? 1 : 0;
    unsigned mask = 0;
    // Stop k sets bit k - 1; the unsigned 1u is needed for stop 32, which is bit 31.
    for (int k = 1; k < kChannels; ++k)
        if (rows[k].enable->isChecked()) mask |= 1u << (k - 1);
    const bool generate = generateBox->isChecked();
    int rc = TDC_addressDevice(static_cast<int>(devNo));
    if (rc == 0) rc = TDC_enableChannels(start, static_cast<int>(mask));
    if (rc == 0) rc = TDC_preselectSingleStop(singleStopBox->isChecked() ? 1 : 0);
    // With the box off a channel mask of 0 is sent, so no input gets the test signal. The fields
    // are scaled to the library's steps: the default period of 40 ns becomes 8 and the burst
    // distance of 1 us becomes 50.
    if (rc == 0)
        rc = TDC_configureSelftest(
            generate ? static_cast<int>(mask) : 0, static_cast<int>(period->value() / 5),
            static_cast<int>(burstCount->value()), static_cast<int>(burstDistance->value() * 50));
    if (rc == 0) rc = TDC_setCoincidenceWindow(static_cast<int>(coincWindow->value() * 1000));
    // A refused delay ends the loop, so the inputs after it keep what the device had.
    for (int k = 0; rc == 0 && k < usedChannels(); ++k) {
        ChannelRow& r = rows[k];
        TDC_configureSignalConditioning(k, r.type->currentIndex() + 1, r.edge->currentIndex(),
                                        r.threshold->value());
        // The field holds whole ps; rounding keeps 1.234 ns from becoming 1233 ps.
        rc = TDC_setChannelDelay(k, static_cast<int>(std::lround(r.delay->value() * 1000)));
        if (r.filter) {
            int fmask = 0;
            for (int j = 0; j < 5; ++j)
                if (r.filterChannels[j]->isChecked()) fmask |= 1 << (j + 2);
            TDC_configureFilter(k, r.filter->currentIndex(), fmask);
        }
    }
    // Kept in the member and not just sent, because startMerge() passes it on to the merge for
    // this device.
    markerMask = 0;
    for (int i = 0; i < kMarkers; ++i)
        if (markerBoxes[i]->isChecked()) markerMask |= 1 << i;
    TDC_enableMarkers(markerMask);
    return rc;
}

// Close also applies: the dialog is hidden only after the device has taken the values.
int RmtDev::closeConfig() {
    int rc = configure();
    if (rc != 0) {
        // The dialog stays open with the refused values, so nothing is lost.
        report(rc, QStringLiteral("configure"));
        return rc;
    }
    dialog->hide();
    return rc;
}

// The widgets outlive the dialog's closing, so the edits have to be overwritten from the device.
// Pending events are handled first so that the dialog disappears before the library calls.
int RmtDev::cancelConfig() {
    dialog->hide();
    QCoreApplication::processEvents();
    return readConfig();
}

// Reads back before reporting, so that behind the error box the dialog already shows what the
// device holds.
void RmtDev::applyConfig() {
    int rc = configure();
    readConfig();
    if (rc != 0) report(rc, QStringLiteral("configure"));
}

void RmtDev::openConfig() {
    dialog->show();
    QCoreApplication::processEvents();
    readConfig();
}

// Runs for a type change in whichever row; the slot is not told which, so it goes over all of
// them.
void RmtDev::updateDialog() {
    removeEmptyPages();
    for (ChannelRow& r : rows) showConditioning(r);
}

void RmtDev::showConditioning(ChannelRow& r) {
    // The device takes an edge and a threshold for the Misc type only: for the
    // fixed levels they would be dropped and come back as before on Apply.
    const bool own = r.type->currentIndex() == 2;
    r.edge->setEnabled(own);
    r.threshold->setEnabled(own);
}

// A page stays when its first input exists: with 9 channels (0 to 8) page 1, which begins at 9,
// goes, and with 10 it stays. removeTab() does not delete the page, so the widgets in rows[]
// remain valid for configure(). A removed page is not put back.
void RmtDev::removeEmptyPages() {
    // Highest page first, so that repeating it removes nothing further.
    for (int p = kPages - 1; p >= 0; --p) {
        if (channelCount > firstChannelOfPage(p)) continue;
        int index = tabs->indexOf(pages[p]);
        // indexOf() gives -1 for a page removed by an earlier call.
        if (index >= 0) tabs->removeTab(index);
        pages[p]->hide();
    }
}

void RmtDev::calibrate() {
    TDC_addressDevice(static_cast<int>(devNo));
    TDC_startCalibration();
    calibrateButton->setEnabled(false);
    // The timer has this object as its context, so nothing is called once the record is deleted.
    QTimer::singleShot(500, this, &RmtDev::updateBtn);
}

// Polls every 50 ms until the calibration has ended. The device is addressed anew each time, since
// other records may have changed the current device in between.
void RmtDev::updateBtn() {
    TDC_addressDevice(static_cast<int>(devNo));
    int running = 0;
    TDC_getCalibrationState(&running);
    calibrateButton->setEnabled(!running);
    if (running) QTimer::singleShot(50, this, &RmtDev::updateBtn);
}

void RmtDev::updateGui() {
    eventsEdit->setText(QString::number(eventCount.load() / 1000000.0, 'g', 4));
    TDC_addressDevice(static_cast<int>(devNo));
    int lost = 0;
    TDC_getDataLost(&lost);
    // Red means loss reported by this very query, yellow loss seen earlier in the recording;
    // start() sets it back to green.
    if (lost) lostSeen = true;
    lossLed->setColor(lost ? Led::red : lostSeen ? Led::yellow : Led::green);
}

int RmtDev::start(bool run, const QString& dir) {
    if (!run) {
        // Closing flushes the data, which must happen before startMerge() opens the same file for
        // reading. A failure is not returned here; stopCollect() asks recordFile for it.
        if (connected) recordFile.close();
        return 0;
    }
    // Reset while no callback is installed, so the receive thread is not adding to the count.
    eventCount = 0;
    lostSeen = false;
    if (!connected) return 0;
    int rc = configure();
    UL_setParameter(static_cast<int>(devNo), PARAM_DATA_START, 0, 1);
    if (rc != 0) return rc;
    // The device is configured but has no file; takeBlock() then finds none open and counts
    // nothing.
    if (dir.isEmpty()) return 0;
    tmpName = dir + QStringLiteral("/murek-") + QString::number(devNo) + QStringLiteral(".tmp");
    if (!recordFile.create(tmpName.toLatin1().toStdString())) return 11;
    return 0;
}

void RmtDev::takeBlock(const void* data, uint32_t length) {
    // An estimate of two events per 7 bytes: a block of 7000 bytes adds 2000. 2ull makes the
    // product 64 bits wide, so it can't wrap for a large length. Relaxed order is enough, since
    // the number is just displayed and guards no other data.
    if (recordFile.writeBlock(data, length))
        eventCount.fetch_add(static_cast<uint32_t>(2ull * length / 7), std::memory_order_relaxed);
}
