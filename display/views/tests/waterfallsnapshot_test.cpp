// The frame display's snapshot files, its view slots and its way to a server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "display/framework/gpluginwidget.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/tests/fakedataserver.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "display/views/waterfallplugin.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Gives each test a plugin on a bare page and a scratch folder for its files. Members are
// destroyed in reverse order, so the plugin goes before the page and the preferences it was built
// on.
struct FrameSnapshot : ::testing::Test {
    FrameSnapshot() : plugin(new WaterfallPlugin(&page, QStringLiteral("frame"))) {
        base = prefs.file(QStringLiteral("Scan_001-frame"));
    }
    // A ForBack frame of w x h with every cell of both directions written.
    void fillForBack(int w, int h) {
        plugin->setDataOrder(GPlugin::ForBack);
        plugin->setDataRangeX(w);
        plugin->setDataRangeY(h);
        std::vector<int> words(size_t(2 * w * h));
        for (size_t k = 0; k < words.size(); ++k) words[k] = int(k);
        plugin->setData(words.data(), int(words.size()), 0);
    }
    QString path(const char* suffix, const char* extension) const {
        // Native separators matter because the result is also compared with the text of the
        // plugin's messages.
        return QDir::toNativeSeparators(base + QLatin1Char('-') + QLatin1String(suffix) +
                                        QLatin1Char('.') + QLatin1String(extension));
    }
    QStringList lines(const QString& file) const {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << file.toStdString();
        // The text ends in a newline, so splitting leaves one empty string at the end. A file of n
        // cells, one to a line, gives 15 header lines + n + 1.
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    }
    // An ASCII frame of a copy with one cell without value.
    QStringList ascOf(const WaterfallPlugin::WaterfallMeta& meta) {
        WaterfallSnBuffer copy;
        copy.name = QStringLiteral("topo");
        copy.meta = meta;
        copy.fwdHasData = true;
        // The counter gives each call a fresh name, since saving onto an existing file fails and
        // some tests call this repeatedly.
        const QString file = prefs.file(QStringLiteral("one%1.asc").arg(++files));
        EXPECT_TRUE(plugin->saveSnapshotAsc(&copy, file, true));
        return lines(file);
    }

    ScratchPrefs prefs;
    QWidget page;
    std::unique_ptr<WaterfallPlugin> plugin;
    QString base;
    int files = 0;
};

TEST_F(FrameSnapshot, AsciiHeaderAndCellsFollowTheRecord) {
    WaterfallPlugin::WaterfallMeta m;
    m.rangeX = 1;
    m.rangeY = 1;
    m.offsetVal = 100;
    m.valFactor = 0.5;
    m.physX = 2;
    m.physY = 3;
    m.unitX = 0x17D;  // nm
    // Printed as 16384 * 360 / 65535 = 90.0013733: a full turn is 65535 steps, not 65536, hence
    // the odd digits below.
    m.rotation = 16384;
    m.scanSpeed = 1499;
    const QStringList l = ascOf(m);
    ASSERT_GE(l.size(), 16);
    EXPECT_EQ(l[0], QStringLiteral("# Marlo frame view snapshot"));
    EXPECT_EQ(l[2], QStringLiteral("# display:   topofwd"));
    EXPECT_EQ(l.mid(3, 7),
              QStringList({"# x-pixels:  1", "# y-pixels:  1", "# x-length:  2", "# y-length:  3",
                           "# x-offset:  0", "# y-offset:  0", "# rotation:  90.0013733"}));
    // The missing cell counts as raw 0 and still goes through offset and factor: (0 - 100) * 0.5 =
    // -50. The z-unit is blank because no value unit was set.
    EXPECT_EQ(l.mid(10, 6), QStringList({"# x-unit:    nm", "# y-unit:    nm", "# z-unit:    ",
                                         "# scanspeed: 1", "# Start of Data:", "-50"}));

    // The results match adding 500 and then dividing by 1000 with truncation. That rounds 1500 up
    // to 2, but gives -999 / 1000 = 0 for -1499 and -1000 / 1000 = -1 for -1500.
    struct Case {
        int speed, shown;
    } speeds[] = {{1500, 2}, {-1499, 0}, {-1500, -1}};
    for (const Case& c : speeds) {
        SCOPED_TRACE(c.speed);
        m.scanSpeed = c.speed;
        EXPECT_EQ(ascOf(m).at(13), QStringLiteral("# scanspeed: %1").arg(c.shown));
    }
    // A value unit in metres is written in nm.
    m.unitVal = 0x180;
    // -50 m times 1e9 is -5e+10 nm, and the number switches to exponent form at that size.
    EXPECT_EQ(ascOf(m).at(15), QStringLiteral("-5e+10"));
}

TEST_F(FrameSnapshot, LineOrientationPutsEachRowOnOneLine) {
    bool on = true;
    // The preference is a pointer to this local, so the variable has to outlive the saves below.
    prefs.prefs.ascLineOrient = &on;
    plugin->setDataOrder(GPlugin::ForFor);
    plugin->setDataRangeX(3);
    plugin->setDataRangeY(2);
    // A physical value of 1 with offset 0 makes the cells come out equal to the raw words, which
    // keeps the expected rows readable.
    plugin->setDataPhysVal(1);
    plugin->setDataOffsetVal(0);
    const int words[] = {1, 2, 3, 4, 5, 6};
    plugin->setData(words, 6, 0);
    const QString file = prefs.file(QStringLiteral("rows.asc"));
    // A null copy means the live frame is written instead of a saved one.
    ASSERT_TRUE(plugin->saveSnapshotAsc(nullptr, file, true));
    const QStringList l = lines(file);
    // The first frame comes in from the bottom row.
    EXPECT_EQ(l.mid(15), QStringList({"4  5  6  ", "1  2  3  ", ""}));
    // An existing file is never replaced.
    EXPECT_FALSE(plugin->saveSnapshotAsc(nullptr, file, true));
}

TEST_F(FrameSnapshot, BothDirectionsGiveFourFilesInOrder) {
    fillForBack(40, 30);
    plugin->magnificate(5);
    plugin->resetGradation();
    // Flag 1 leads to the png files and flag 8 to the asc files. The copy is taken with the same
    // flags as the save, so it holds what both kinds need.
    std::unique_ptr<SnapshotBuffer> copy(plugin->snapshotData(1 | 8));
    const bool shownBefore = plugin->getWaterfall()->getForwardShown();
    QString message;
    ASSERT_TRUE(plugin->saveSnapshot(base, 1 | 8, copy.get(), &message));
    // Writing both directions must not leave the view switched to the other one.
    EXPECT_EQ(plugin->getWaterfall()->getForwardShown(), shownBefore);
    for (const auto& f :
         {path("fwd", "png"), path("bwd", "png"), path("fwd", "asc"), path("bwd", "asc")})
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    // Files go out as both images and then both texts, and the message names only the last one
    // written.
    EXPECT_EQ(message, QStringLiteral("Snapshot written to ") + path("bwd", "asc"));
    // The copy holds what the widget held: line 1 ran backwards into the last row.
    const QStringList bwd = lines(path("bwd", "asc"));
    EXPECT_EQ(bwd[2], QStringLiteral("# display:   framebwd"));
    const double f = plugin->getMeta().valFactor;
    EXPECT_DOUBLE_EQ(bwd.at(15 + 29 * 40 + 39).toDouble(), 40 * f);

    EXPECT_TRUE(guitest::saveScreenshot(plugin->makeSnapshotImg(false),
                                        QStringLiteral("frame-snapshot-bwd")));

    // Live, without a copy: the same names come back numbered.
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, nullptr, &message));
    // The number goes before the display's part of the name, turning Scan_001-frame into
    // Scan_001[1]-frame, and no existing file is overwritten.
    EXPECT_TRUE(message.endsWith(QStringLiteral("Scan_001[1]-frame-bwd.asc")))
        << message.toStdString();
}

TEST_F(FrameSnapshot, ANameBeyondLatin1IsWrittenAsItIs) {
    fillForBack(4, 3);
    // Greek and Cyrillic letters have no Latin-1 form, so a detour through an 8-bit name would
    // lose them or create a second file, which the count at the end would reveal.
    const QString name = prefs.file(QString::fromUtf8(u8"\u03a9-\u043a\u0430\u0434\u0440"));
    QString message;
    ASSERT_TRUE(plugin->saveSnapshot(name, 8, nullptr, &message)) << message.toStdString();
    EXPECT_TRUE(QFile::exists(name + QStringLiteral("-fwd.asc")));
    EXPECT_TRUE(QFile::exists(name + QStringLiteral("-bwd.asc")));
    EXPECT_EQ(QDir(prefs.dir.path()).entryList(QDir::Files).size(), 2) << "no second spelling";
}

TEST_F(FrameSnapshot, OnlyTheDirectionsWithDataAreWritten) {
    // Data in this order fills the backward side only, so the forward files must be missing
    // although both kinds were requested.
    plugin->setDataOrder(GPlugin::Linear);
    plugin->setDataRangeX(4);
    plugin->setDataRangeY(2);
    std::vector<int> words(8, 5);
    plugin->setData(words.data(), 8, 0);
    QString message;
    ASSERT_TRUE(plugin->saveSnapshot(base, 1 | 8, nullptr, &message));
    EXPECT_FALSE(QFile::exists(path("fwd", "png")));
    EXPECT_FALSE(QFile::exists(path("fwd", "asc")));
    EXPECT_TRUE(QFile::exists(path("bwd", "png")));
    EXPECT_EQ(message, QStringLiteral("Snapshot written to ") + path("bwd", "asc"));

    message = QStringLiteral("untouched");
    // Neither flag makes this display write anything. The call still succeeds, and it leaves the
    // message alone instead of announcing a file.
    for (int types : {2, 4}) {
        EXPECT_TRUE(plugin->saveSnapshot(base + QStringLiteral("x"), types, nullptr, &message));
        EXPECT_EQ(message, QStringLiteral("untouched"));
    }
    EXPECT_EQ(QDir(prefs.dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(FrameSnapshot, AFailingFileStopsTheRestAndIsNamed) {
    WaterfallSnBuffer copy;
    copy.meta = plugin->getMeta();
    // Both directions claim data, so the save attempts the backward image; it is null, and a null
    // QImage can't be saved.
    copy.fwdHasData = copy.bwdHasData = true;
    copy.fwdImage = QImage(4, 4, QImage::Format_RGB32);
    copy.fwdImage.fill(Qt::red);  // the backward image is missing
    QString message;
    EXPECT_FALSE(plugin->saveSnapshot(base, 1 | 8, &copy, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot to ") + path("bwd", "png"));
    // Files finished before the failure stay on disk, while the texts that would have followed are
    // not begun.
    EXPECT_TRUE(QFile::exists(path("fwd", "png")));
    EXPECT_FALSE(QFile::exists(path("bwd", "png")));
    EXPECT_FALSE(QFile::exists(path("fwd", "asc")));

    // All numbered names taken.
    const QString full = prefs.file(QStringLiteral("Full"));
    // The temporary QFile creates an empty file and closes it at the end of the statement, so 1000
    // files don't stay open.
    QFile(full + QStringLiteral("-fwd.asc")).open(QIODevice::WriteOnly);
    for (int k = 1; k <= 999; ++k)
        QFile(prefs.file(QStringLiteral("Full[%1]-fwd.asc").arg(k))).open(QIODevice::WriteOnly);
    // The plain name and numbers 1 to 999 are taken. Occupied forward names are enough to fail the
    // save, even though the backward ones are free.
    EXPECT_FALSE(plugin->saveSnapshot(full, 8, &copy, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot: no free file name for ") + full);
}

TEST_F(FrameSnapshot, AWidgetSmallerThanTheFrameIsReadOnlyInside) {
    plugin->setDataOrder(GPlugin::ForFor);
    plugin->setDataRangeX(6);
    plugin->setDataRangeY(6);
    // Makes the widget 3 pixels wide and high against a frame of 6 x 6, so reading the whole frame
    // from it would run past its edge.
    plugin->setOption(QStringLiteral("size"), QStringLiteral("3"));
    std::vector<int> words(36, 9);
    plugin->setData(words.data(), 36, 0);
    std::unique_ptr<SnapshotBuffer> copy(plugin->snapshotData(8));
    const auto* frame = dynamic_cast<const WaterfallSnBuffer*>(copy.get());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->frameValid, nullptr);
    // Row 0 of the widget holds the last line written into it; beyond column 2 nothing.
    EXPECT_EQ(frame->frameValid[0], 1);
    EXPECT_EQ(frame->frameValid[3], 0);
    // The flags are stored row by row at the frame's width of 6, so this is column 0 of row 3, the
    // first row below the widget.
    EXPECT_EQ(frame->frameValid[3 * 6], 0);
    ASSERT_TRUE(plugin->saveSnapshotAsc(nullptr, prefs.file(QStringLiteral("small.asc")), true));
    // The file keeps the full frame size: 15 header lines, 36 cells and the empty end, 52 in all,
    // with cells outside the widget included.
    EXPECT_EQ(lines(prefs.file(QStringLiteral("small.asc"))).size(), 15 + 36 + 1);
}

TEST_F(FrameSnapshot, AProvokedTriggerFiresOnlyAtAFrameEnd) {
    plugin->setDataOrder(GPlugin::ForFor);
    plugin->setDataRangeX(2);
    plugin->setDataRangeY(2);
    const int words[] = {1, 2, 3, 4};
    plugin->setData(words, 2, 0);
    const int before = plugin->getFrameTriggers();
    // Only 2 of 4 words have arrived, so the request has to wait.
    plugin->provokeFullTrigger();
    EXPECT_EQ(plugin->getFrameTriggers(), before);
    plugin->setData(words + 2, 2, 2);
    // The waiting request and the completed frame together count as one trigger, not two.
    EXPECT_EQ(plugin->getFrameTriggers(), before + 1);
    // The frame is complete now, so the trigger comes at once without new data.
    plugin->provokeFullTrigger();
    EXPECT_EQ(plugin->getFrameTriggers(), before + 2);
}

TEST_F(FrameSnapshot, ViewSlotsRenameSizeAndOfferTheDetachEntry) {
    {
        // Answers the modal dialog from inside; without a responder the rename below would block
        // waiting for a user. Other kinds of request are left alone, because only the dialog has
        // the name field. The text must be set before Ok is clicked.
        QthResponderScope scope([](QthModalRequest& r) {
            if (r.kind != QthModalRequest::Dialog) return;
            r.widget->findChild<QLineEdit*>()->setText(QStringLiteral("Topography"));
            r.clickButton(QStringLiteral("Ok"));
        });
        QAction* rename = nullptr;
        for (QAction* a : plugin->getMenu()->actions())
            if (a->text() == QStringLiteral("Rename...")) rename = a;
        ASSERT_NE(rename, nullptr);
        rename->trigger();
        plugin->popupMenu(QPoint(20, 20));
    }
    EXPECT_EQ(plugin->getSnapshotManager()->getName(), QStringLiteral("Topography"));
    EXPECT_FALSE(plugin->getMenu()->actions().last()->text().isEmpty());

    plugin->setOption(QStringLiteral("size"), QStringLiteral("50"));
    const QWidget* w = plugin->getWaterfall();
    EXPECT_EQ(plugin->getScrollArea()->minimumSize(), QSize(w->width() + 24, w->height() + 32));
    plugin->set3dMode(true);
}

TEST_F(FrameSnapshot, ImagesTravelWithTheirAreaOnlyInLengths) {
    // A deliberately invalid non-null marker, never dereferenced. It shows that the call itself
    // writes null when the unit is not a length.
    QWidget* container = reinterpret_cast<QWidget*>(1);
    plugin->setDataUnitX(0x280);
    plugin->encodeMetadata(&container);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(plugin->getFrame()->dragMetadata, nullptr);

    plugin->setDataUnitX(0x17D);  // nm
    plugin->setDataOffsetX(100);
    plugin->setDataOffsetY(-50);
    plugin->setDataPhysX(2000);
    plugin->setDataPhysY(1000);
    plugin->setDataRotation(16384);
    plugin->encodeMetadata(&container);
    EXPECT_EQ(container, plugin->getFrame());
    // Five values: offset x and y, width, height and angle. The lengths are converted to a common
    // unit, 100 per nm, while the angle turns from 16384 steps into about a quarter turn in
    // radians.
    const double* area = plugin->getFrame()->dragMetadata;
    ASSERT_NE(area, nullptr);
    EXPECT_DOUBLE_EQ(area[0], 100 * 100.0);  // 100 nm in 10 pm
    EXPECT_DOUBLE_EQ(area[1], -50 * 100.0);
    EXPECT_DOUBLE_EQ(area[2], 2000 * 100.0);
    EXPECT_DOUBLE_EQ(area[3], 1000 * 100.0);
    EXPECT_NEAR(area[4], 1.5708, 1e-3);
}

// ---- through a view page to the server ----

TEST(FrameDisplayOnAPage, AnAcceptedScanRangeArrivesAsSets) {
    ScratchPrefs prefs;
    QMap<int, DataGroup> groups;
    DataGroup g;
    g.id = 0;
    g.name = g.shownName = QStringLiteral("G0");
    groups[0] = g;
    FakeDataServer server;
    auto manager = std::make_unique<ViewManager>(&prefs.prefs, false);
    manager->setChannelCount(1, 0, groups);
    auto page = std::make_unique<ViewPage>(nullptr, QStringLiteral("Page"), groups, false);
    auto* plugin = dynamic_cast<WaterfallPlugin*>(
        page->addPlugin(QStringLiteral("Frame Display"), QStringLiteral("frame"), {}, {}));
    ASSERT_NE(plugin, nullptr);
    manager->addPage(page.get());
    manager->connectToServer(QStringLiteral("127.0.0.1"), server.port());
    // Telegrams travel asynchronously. The ones sent on connecting must be in before the baseline
    // is taken, or they would be counted as part of the range below.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return server.connections() == 1 && server.received().size() >= 7; }));
    const size_t before = server.received().size();

    plugin->setDataTrigger(GPlugin::Scan);
    plugin->setDataRangeX(100);
    plugin->setDataRangeY(100);
    plugin->setDataPhysX(1000);
    plugin->setDataPhysY(1000);
    QRect sent;
    // Keeps the rectangle the display emits, so the same one can be sent again by hand later.
    QObject::connect(plugin, &GPlugin::rangeSelected,
                     [&](QRect r, GPlugin::DataTrigger) { sent = r; });
    Waterfall* w = plugin->getWaterfall();
    plugin->getButton(QStringLiteral("range"))->setChecked(true);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Drags with the left button held from (10, 10) to (29, 49), a selection of 20 x 40 pixels
    // that stays pending until accept is clicked.
    QMouseEvent move(QEvent::MouseMove, QPointF(29, 49), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    plugin->getButton(QStringLiteral("accept"))->click();
    ASSERT_FALSE(sent.isNull());

    ASSERT_TRUE(guitest::waitUntil([&] { return server.received().size() >= before + 4; }));
    const auto all = server.received();
    std::vector<int> addresses;
    for (size_t k = before; k < all.size(); ++k) {
        EXPECT_EQ(all[k].telegram.OpCode, UC_SET);
        addresses.push_back(all[k].telegram.Addr);
    }
    // Compares the full list, so an extra telegram or a different order fails as well.
    EXPECT_EQ(addresses, std::vector<int>({0x1000, 0x1001, 717, 718}));
    // The values are those of the rectangle the display sent.
    manager->selectRange(sent, GPlugin::Scan);
    ASSERT_TRUE(guitest::waitUntil([&] { return server.received().size() >= before + 8; }));
    const auto again = server.received();
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(again[before + k].telegram.Data[0], again[before + 4 + k].telegram.Data[0]) << k;
    // The manager was given a raw pointer to the page and is declared before it, so normal scope
    // exit would destroy the page first. Resetting here ends the manager while page and server
    // still exist.
    manager.reset();
}

}  // namespace
