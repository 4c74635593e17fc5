/*
 * Checks the lookup of pictures by file name: built-in ones from a fixed table, others from the
 * panel's folder. The first tests compare the table with a list of names and sizes and check that
 * only exact names match. The next two work with temporary files, where the size of each picture
 * tells which source was used, and with a FIFO that must not block the lookup. The last one draws
 * the whole table on one widget and saves a screenshot for viewing.
 */
#include "client/panels/xpmstore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "util/tests/guitest.h"

namespace {

// Writes a one-colour PNG of the given size; its size tells which file was read.
void writePng(const QString& path, int w, int h) {
    // Makes missing folders first, so a name such as "icons/run.png" can be written directly.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    // The format is given explicitly, so the file holds PNG data even when its name ends in .xpm.
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(img.save(path, "PNG")) << path.toStdString();
}

}  // namespace

TEST(XpmStore, HoldsEveryBuiltInPictureAtItsSize) {
    struct Size {
        int w, h;
        // Names stand without their ending; ".xpm" is added in the loop.
        QStringList names;
    } sizes[] = {
        {16,
         16,
         {"scanner",
          "debug",
          "regulator",
          "zoomin",
          "zoomout",
          "zoommax",
          "arrow_left",
          "arrow_right",
          "arrow_up",
          "arrow_down",
          "arrow_left_broken",
          "arrow_right_broken",
          "arrow_up_broken",
          "arrow_down_broken",
          "curve_fft",
          "key16",
          "toleft",
          "toright",
          "upward",
          "downward"}},
        {18, 16, {"flash", "edit", "delete"}},
        {18, 18, {"channels", "clock", "table"}},
        {18, 19, {"zoomauto"}},
        {20,
         20,
         {"scanstart", "scanstartx", "scanstop", "scanstopx", "scanpause", "scanner_on",
          "scanner_off", "scanprepare", "scancont"}},
        {22, 17, {"screencurve"}},
        {22, 22, {"leftright"}},
        {27, 64, {"cold", "cold_grey"}},
        {29, 64, {"warm", "warm_grey"}},
        {32, 32, {"connect", "disconnect", "factory", "meter"}},
        {102, 51, {"switchleft", "switchright"}},
        {220, 44, {"logo"}},
        {257, 48, {"logo_brannel"}},
        {283, 44, {"logo_brannel_neu"}},
        {249, 150, {"tarniklogo"}},
    };
    QSet<QString> expected;
    for (const Size& s : sizes) {
        for (const QString& base : s.names) {
            const QString name = base + ".xpm";
            SCOPED_TRACE(name.toStdString());
            expected.insert(name);
            ASSERT_NE(xpmStoreRetreiveXpm(name), nullptr);
            // The folder must not matter for a built-in name.
            const QPixmap pixmap = xpmStoreFindPixmap(name, "/nonexistent");
            EXPECT_EQ(pixmap.size(), QSize(s.w, s.h));
            // Drawn, not blank: some pixel is opaque.
            const QImage img = pixmap.toImage();
            // Both loops stop at the first fully opaque pixel. A pixmap of the right size but
            // fully transparent would fail here.
            bool opaque = false;
            for (int y = 0; y < img.height() && !opaque; ++y)
                for (int x = 0; x < img.width() && !opaque; ++x)
                    opaque = qAlpha(img.pixel(x, y)) == 255;
            EXPECT_TRUE(opaque);
        }
    }
    QSet<QString> table;
    int rows = 0;
    // The table has no stored length; a row with a null name ends it.
    for (const XpmStoreRow* row = _fileList; row->name; ++row, ++rows) table.insert(row->name);
    // The set alone would hide a name listed twice, so the rows are counted as well.
    EXPECT_EQ(rows, 52);
    EXPECT_EQ(table, expected);
}

// Case, ending and surrounding blanks all count: none of these near misses may find the built-in
// zoomin.xpm.
TEST(XpmStore, KnowsOnlyExactNames) {
    for (const char* name : {"ZoomIn.xpm", "zoomin", "zoomin.XPM", "", " zoomin.xpm"})
        EXPECT_EQ(xpmStoreRetreiveXpm(name), nullptr) << name;
}

// The built-in table comes first, then the file system, with relative names taken from the panel's
// folder. Each file has its own size, so a 3 by 3 result for "zoomin.xpm" would mean the file had
// won over the built-in picture.
TEST(XpmStore, LoadsOtherNamesFromThePanelFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    writePng(folder + "/zoomin.xpm", 3, 3);     // shadowed by the built-in picture
    // Differs from the file above only in case, so the test needs a file system that tells the two
    // names apart.
    writePng(folder + "/ZoomIn.xpm", 5, 4);     // not built in: a PNG despite its ending
    writePng(folder + "/icons/run.png", 7, 2);  // below the panel's folder
    QTemporaryDir elsewhere;
    writePng(elsewhere.path() + "/abs.png", 9, 6);

    struct Case {
        QString name;
        QSize size;  // invalid: no picture
    } cases[] = {
        {"zoomin.xpm", QSize(16, 16)},
        {"ZoomIn.xpm", QSize(5, 4)},
        {"icons/run.png", QSize(7, 2)},
        {elsewhere.path() + "/abs.png", QSize(9, 6)},  // absolute: as it is
        {"abs.png", QSize()},                          // relative: not in the panel's folder
        {"", QSize()},
        {"icons", QSize()},  // a folder
        {"missing.png", QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QPixmap p = xpmStoreFindPixmap(c.name, folder);
        // A default QSize is invalid and stands for "no picture expected". The size is compared
        // only where one is expected.
        EXPECT_EQ(p.isNull(), !c.size.isValid());
        if (c.size.isValid()) {
            EXPECT_EQ(p.size(), c.size);
        }
    }
    // Not a picture at all.
    QFile text(folder + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no image here\n");
    // Closing writes out the buffered bytes, so the lookup sees the text and not an empty file.
    text.close();
    EXPECT_TRUE(xpmStoreFindPixmap("notes.png", folder).isNull());
}

// Opening a FIFO for reading normally waits until a writer appears, which would freeze the caller.
// The lookup has to turn it down without waiting.
TEST(XpmStore, GivesNoPictureForAFifoAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should the lookup wait for a writer, this one releases it after a while and
    // the test fails instead of hanging.
    std::atomic<bool> done{false}, released{false};
    std::thread rescuer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        // With O_NONBLOCK, opening the write end succeeds only if someone has the read end open. A
        // valid descriptor after three seconds therefore means the lookup is still stuck there,
        // and closing it lets the reader see the end of the data.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        released = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    const QPixmap p = xpmStoreFindPixmap("pipe.png", dir.path());
    // Set before join(), or the thread would sit out its three seconds even when the lookup
    // returned at once.
    done = true;
    rescuer.join();
    EXPECT_FALSE(released) << "the lookup blocked on the FIFO";
    EXPECT_TRUE(p.isNull());
}

TEST(XpmStore, ShowsEveryBuiltInPictureOnOneSheet) {
    QWidget sheet;
    sheet.setStyleSheet("QWidget { background: white; } QLabel#name { font-size: 9px; }");
    auto* top = new QVBoxLayout(&sheet);
    auto* small = new QGridLayout;
    auto* large = new QGridLayout;
    top->addLayout(small);
    top->addLayout(large);
    int nSmall = 0, nLarge = 0;
    for (const XpmStoreRow* row = _fileList; row->name; ++row) {
        // Built-in names need no folder, so an empty one is passed.
        const QPixmap p = xpmStoreFindPixmap(row->name, QString());
        // The sheet is the parent of each cell and deletes it at the end of the test.
        auto* cell = new QWidget(&sheet);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(4, 4, 4, 4);
        auto* image = new QLabel(cell);
        image->setPixmap(p);
        image->setAlignment(Qt::AlignCenter);
        auto* name = new QLabel(QString::fromLatin1(row->name), cell);
        name->setObjectName("name");
        name->setAlignment(Qt::AlignCenter);
        v->addWidget(image);
        v->addWidget(name);
        // Pictures up to 40 pixels wide go into a grid of nine columns, wider ones into one of
        // three. The tenth small picture has number 9 and lands in row 1, column 0.
        if (p.width() <= 40) {
            small->addWidget(cell, nSmall / 9, nSmall % 9);
            ++nSmall;
        } else {
            large->addWidget(cell, nLarge / 3, nLarge % 3);
            ++nLarge;
        }
    }
    sheet.show();
    // The screenshot is taken only once the window is visible.
    ASSERT_TRUE(guitest::waitUntil([&] { return sheet.isVisible(); }));
    EXPECT_EQ(nSmall + nLarge, 52);
    EXPECT_TRUE(guitest::saveScreenshot(&sheet, "image-store"));
}
