/*
 * Drives the file transfer and the communication check through their own fields and buttons, and
 * checks what they send, which boxes they open and where their bar stands. In the first group the
 * test plays the controller: a click starts the exchange, waitSets waits for the next message, and
 * ack answers it, which sets off the following step. The messages that setsTo returns pile up over
 * a whole test, so loops over cases count on from earlier passes. The last group runs the same
 * controls against a started server, which gives the answers itself.
 */
#include "client/maintenance/filetransfer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/testkit/loopback.h"
#include "client/maintenance/firmwareupdate.h"
#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"

namespace {

using Lines = std::vector<std::string>;

// Each address has its own number, so a message can be told by its address alone. The prefix
// "620," in the test of refused counts repeats kEnable as text and must change with it.
constexpr int kStart = 600, kTransfer = 601, kFinish = 602, kCheck = 610, kEnable = 620;

// The bytes repeat after 256, and a chunk of 4076 bytes is no multiple of that (15 * 256 + 236),
// so a chunk that is sent twice or cut at the wrong place differs from the expected one.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int k = 0; k < n; ++k) b[k] = static_cast<char>(k * 13 + 5);
    return b;
}

// Binds c to the file transfer addresses the pivra product serves.
void bindToPivra(FileTransfer& c) {
    c.addAddress("Start", 4320, 0);
    c.addAddress("Transfer", 4321, 0);
    c.addAddress("Finish", 4322, 0);
}

// True only if the file opened and took all the bytes. The server tests pass a full path under
// their folder.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class FileTransferOnline : public MaintenanceTest {
protected:
    // Builds the control on the fixture's panel with all three addresses at index 0, which is why
    // the tests acknowledge at index 0 and use index 1 as a stray. The panel is shown at a fixed
    // size for the screenshots and the checks that its texts fit.
    FileTransfer* make() {
        auto* c = new FileTransfer(QStringLiteral("unused"), &panel);
        c->addAddress("Start", kStart, 0);
        c->addAddress("Transfer", kTransfer, 0);
        c->addAddress("Finish", kFinish, 0);
        wire(*c);
        panel.resize(360, 90);
        panel.show();
        return c;
    }
    // Boxes opened while starting, such as the question with the byte count or an error about the
    // path, are in boxes once this returns. Later steps need an acknowledgement or a time-out.
    void go(FileTransfer* c, const QString& path) {
        c->fileField()->setText(path);
        click(c->goButton());
    }
    QWidget panel;
};

class CommCheckOnline : public MaintenanceTest {
protected:
    // Here the enable address is bound as well, since a refused check writes to it.
    CommCheck* make() {
        auto* c = new CommCheck(QStringLiteral("unused"), &panel);
        c->addAddress("CommCheck", kCheck, 0);
        c->addAddress("FirmwareUpdateEnable", kEnable, 0);
        wire(*c);
        panel.resize(300, 90);
        panel.show();
        // A call of sets takes what was sent since the call before, so this one drops what the
        // wiring sent and later calls list the check's own messages.
        sets();
        return c;
    }
    void go(CommCheck* c, const QString& count) {
        c->countField()->setText(count);
        click(c->goButton());
    }
    QWidget panel;
};

}  // namespace

// Walks through one whole transfer, with stray and duplicate acknowledgements put in between.
// "Start" must be acknowledged before the first "Transfer" goes, each chunk before the next, and
// the last chunk before "Finish".
TEST_F(FileTransferOnline, StartTransferAndFinishEachWaitForTheOneBefore) {
    FileTransfer* c = make();
    // One byte past a whole chunk: a second "Transfer" of one word.
    const QByteArray file = pattern(4077);
    writeFile("up.bin", file);
    go(c, QStringLiteral("up.bin"));
    ASSERT_EQ(boxes, Lines{"Info: Bytes read: 4077. Ready for file transfer?"});
    ASSERT_TRUE(waitSets(kStart, 1));
    // The message holds three words, which is 12 bytes: 4 for the size 4077, then 6 for the name
    // and 2 zeros. At least one zero has to follow the name, as it ends it.
    const UcTelegram start = setsTo(kStart)[0];
    EXPECT_EQ(words(start), 3) << "the size, then \"up.bin\" and its zero in two words";
    EXPECT_EQ(start.Data[0], 4077);
    EXPECT_EQ(dataBytes(start).mid(4), QByteArray("up.bin\0\0", 8));

    ack(kTransfer, 0, 0);  // not the message in flight
    ack(kStart, 1, 0);     // nor at its index
    EXPECT_TRUE(setsTo(kTransfer).empty());
    ack(kStart, 0, 0);
    ASSERT_TRUE(waitSets(kTransfer, 1));
    // By now the first chunk is in flight, so a second answer to "Start" must not push out another
    // one. The count of two "Transfer" messages at the end would show it.
    ack(kStart, 0, 0);  // a duplicate
    // A full chunk is 4076 bytes or 1019 words; with the 16 bytes before the data the length is
    // 4092.
    EXPECT_EQ(setsTo(kTransfer)[0].Len, 4092);
    EXPECT_EQ(dataBytes(setsTo(kTransfer)[0]), file.left(4076));
    ack(kTransfer, 0, 4076);
    ASSERT_TRUE(waitSets(kTransfer, 2));
    // The one byte left over is filled up with zeros to a whole word. The true size is known from
    // "Start", so the padding does not count as file content.
    EXPECT_EQ(dataBytes(setsTo(kTransfer)[1]), file.mid(4076) + QByteArray(3, '\0'));
    // The bar still stands at the acknowledged count: 4076 * 100 / 4077 is 99.97, cut to 99. The
    // second chunk is sent but not yet counted.
    EXPECT_EQ(c->progressBar()->value(), 99);
    ack(kTransfer, 0, 4077);
    ASSERT_TRUE(waitSets(kFinish, 1));
    EXPECT_EQ(setsTo(kFinish)[0].Data[0], 4077) << "the value of the last chunk's acknowledgement";
    EXPECT_EQ(words(setsTo(kFinish)[0]), 1);
    EXPECT_TRUE(guitest::saveScreenshot(&panel, QStringLiteral("filetransfer")));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
    ack(kFinish, 0, 4077);
    EXPECT_EQ(boxes.back(), "Info: Transfer successful.");
    EXPECT_EQ(setsTo(kTransfer).size(), 2u);
    EXPECT_EQ(setsTo(kStart).size(), 1u);
    EXPECT_FALSE(c->isTransferring());
    EXPECT_EQ(c->progressBar()->value(), 0);
}

// The controller answers "Finish" with the final count: the bar is full while the
// box says so and empties only once the box is closed. A refusal of "Finish" leaves
// the bar at the last count behind its box as well.
TEST_F(FileTransferOnline, TheBarShowsTheLastCountWhileTheEndIsShown) {
    FileTransfer* c = make();
    writeFile("two.bin", pattern(6000));  // a full chunk and one of 1924 bytes
    // Both passes run the same transfer up to "Finish" and differ in its answer: a positive count
    // means success, a negative code is a refusal with its own text.
    const struct {
        int finishReply;
        const char* box;
    } cases[] = {{6000, "Info: Transfer successful."}, {-3, "Error: Can't move target file."}};
    int starts = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box);
        // No expected bar value is -1, so the check below also fails if the closing box never
        // opened.
        int barBehindBox = -1;
        // Runs while a box is open. The question "Bytes read" is passed over so that the value
        // kept is the one behind the closing box. It is set anew in each pass because it refers to
        // that pass's barBehindBox and k.
        duringBox = [&](QthModalRequest& r) {
            if (r.text.startsWith(QLatin1String("Bytes read"))) return;
            barBehindBox = c->progressBar()->value();
            if (k.finishReply > 0) {
                EXPECT_TRUE(guitest::saveScreenshot(&panel, QStringLiteral("filetransfer-done")));
                EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
                    << qPrintable(guitest::textFitProblems(&panel).join('\n'));
            }
        };
        go(c, QStringLiteral("two.bin"));
        ASSERT_TRUE(waitSets(kStart, ++starts));
        ack(kStart, 0, 0);
        // Each pass sends two chunks and setsTo counts over both passes, so the first pass waits
        // for messages 1 and 2, the second for 3 and 4.
        ASSERT_TRUE(waitSets(kTransfer, 2 * starts - 1));
        EXPECT_EQ(c->progressBar()->value(), 0);
        ack(kTransfer, 0, 4076);
        ASSERT_TRUE(waitSets(kTransfer, 2 * starts));
        // 4076 * 100 / 6000 is 67.9, cut to 67.
        EXPECT_EQ(c->progressBar()->value(), 67);
        ack(kTransfer, 0, 6000);
        ASSERT_TRUE(waitSets(kFinish, starts));
        EXPECT_EQ(c->progressBar()->value(), 100);
        ack(kFinish, 0, k.finishReply);
        EXPECT_EQ(boxes.back(), k.box);
        EXPECT_EQ(barBehindBox, 100);
        EXPECT_EQ(c->progressBar()->value(), 0) << "after the box is closed";
        EXPECT_FALSE(c->isTransferring());
    }
}

// Whether a file may go is judged by where it really lies, not by how its path is written. A
// common prefix, a link or a step up with ".." must not get an outside file through, while an
// absolute or roundabout path to an inside file is accepted and shortened.
TEST_F(FileTransferOnline, OnlyFilesInsideTheCurrentFolderGoAndByTheirRelativeName) {
    FileTransfer* c = make();
    QDir().mkpath(folder + "/sub");
    QDir().mkpath(folder + "/../" + QDir(folder).dirName() + "x");
    const QString sibling = folder + "x/f.bin";  // shares the folder's name as a prefix
    {
        // The inner block closes the file, and so writes its content out, before the link to it is
        // made.
        QFile s(sibling);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("outside");
    }
    ASSERT_TRUE(QFile::link(sibling, folder + "/link.bin"));
    writeFile("sub/in.bin", "inside");
    // The box names the tree: the client's current folder, the scratch folder here.
    const std::string outside =
        "Error: Can't transfer files outside the installation tree " + folder.toStdString() + ".";
    // The table keeps the pointer from outside.c_str(), so outside has to live unchanged as long
    // as the loop runs.
    const struct {
        QString path;
        const char* box;  // null: the transfer starts
        const char* sent;
    } cases[] = {
        {sibling, outside.c_str(), nullptr},
        {QStringLiteral("link.bin"), outside.c_str(), nullptr},
        {QStringLiteral("../") + QDir(folder).dirName() + "x/f.bin", outside.c_str(), nullptr},
        {QStringLiteral("absent.bin"), "Error: Can't open file", nullptr},
        {folder + "/sub/in.bin", nullptr, "sub/in.bin"},
        {QStringLiteral("./sub/../sub/in.bin"), nullptr, "sub/in.bin"},
    };
    int starts = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        boxes.clear();
        go(c, k.path);
        if (k.box) {
            // The whole list is compared, so a refused path must not bring up the question about
            // the bytes read either.
            EXPECT_EQ(boxes, Lines{k.box});
            continue;
        }
        ASSERT_TRUE(waitSets(kStart, ++starts));
        // Skips the size word and compares just the length of the name, leaving out the zeros
        // after it. The field is rewritten to the same relative name.
        EXPECT_EQ(dataBytes(setsTo(kStart).back()).mid(4, int(std::strlen(k.sent))), k.sent);
        EXPECT_EQ(c->fileField()->text(), k.sent);
        // A refusal ends this transfer, so that the next case can start from rest.
        ack(kStart, 0, -4);
        EXPECT_EQ(boxes.back(), "Error: Transfer already running; aborted.");
    }
    EXPECT_EQ(setsTo(kTransfer).size(), 0u);
    // This folder lies beside the scratch folder, not in it, so the test takes it away itself.
    QFile::remove(sibling);
    QDir(folder + "x").removeRecursively();
}

TEST_F(FileTransferOnline, RefusalsOfTheControllerShowTheirText) {
    FileTransfer* c = make();
    writeFile("f.bin", "data");
    // Codes -1 to -4 have a text each; -9 stands for a code outside that range and gets the
    // general protocol error. Here they all answer "Start", though -3 can also answer "Finish".
    const struct {
        int code;
        const char* box;
    } cases[] = {{-1, "Error: Can't open target file."},
                 {-2, "Error: Can't write to target file."},
                 {-3, "Error: Can't move target file."},
                 {-4, "Error: Transfer already running; aborted."},
                 {-9, "Error: FT Protocol error."}};
    int starts = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        go(c, QStringLiteral("f.bin"));
        ASSERT_TRUE(waitSets(kStart, ++starts));
        ack(kStart, 0, k.code);
        EXPECT_EQ(boxes.back(), k.box);
        EXPECT_FALSE(c->isTransferring());
    }
}

TEST(FileTransferStart, TheNameTakesWholeWordsWithItsZeroAndMustFitOneMessage) {
    // One word goes to the size and the rest to the name with its zero, rounded up. Five bytes
    // make 6 with the zero, so 2 words and 3 in all. With 4071 bytes the name fills 1018 words and
    // the message its full 1019. One byte more would need 1020, and the result is empty.
    const struct {
        int nameBytes;
        size_t words;  // 0: refused
    } cases[] = {{5, 3}, {3, 2}, {4, 3}, {4071, 1019}, {4072, 0}, {6000, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.nameBytes);
        const std::vector<int> w = FileTransfer::startWords(77, QByteArray(k.nameBytes, 'n'));
        EXPECT_EQ(w.size(), k.words);
        if (w.empty()) continue;
        EXPECT_EQ(w[0], 77);
        // Views the words after the size as bytes again, so the name and its padding can be
        // compared apart.
        const QByteArray name(reinterpret_cast<const char*>(w.data()) + 4, int(4 * w.size() - 4));
        EXPECT_EQ(name.left(k.nameBytes), QByteArray(k.nameBytes, 'n'));
        EXPECT_EQ(name.mid(k.nameBytes), QByteArray(name.size() - k.nameBytes, '\0'));
    }
}

TEST_F(FileTransferOnline, ATimeOutSendsFinishWithZeroAndItsAcknowledgementEndsNothing) {
    FileTransfer* c = make();
    // A short time-out keeps the wait for the missing answer to "Start" brief.
    c->setReplyTimeout(300);
    writeFile("f.bin", "data");
    // The controller answers the time-out's "Finish" while the box is still open.
    duringBox = [&](QthModalRequest& r) {
        // Finding "Finish" here proves that it was sent before or while the error box was open.
        // Its answer of 4 equals the file's size, so it looks just like a successful end and must
        // still be ignored.
        if (r.title == "Error") {
            ASSERT_TRUE(waitSets(kFinish, 1));
            ack(kFinish, 0, 4);
        }
    };
    go(c, QStringLiteral("f.bin"));
    ASSERT_TRUE(waitSets(kStart, 1));
    // The two boxes are the question and the time-out. A success wrongly taken from the late
    // answers would add a third.
    ASSERT_TRUE(guitest::waitUntil([&] { return boxes.size() == 2; }));
    ack(kFinish, 0, 4);  // and once more after it
    EXPECT_EQ(boxes.back(), "Error: Response timeout.");
    EXPECT_EQ(boxes.size(), 2u);
    ASSERT_EQ(setsTo(kFinish).size(), 1u);
    EXPECT_EQ(setsTo(kFinish)[0].Data[0], 0);
    EXPECT_FALSE(c->isTransferring());
}

// The largest 32-bit value is 2147483647, while 21500000 * 100 is 2150000000, so the product needs
// the wider type before it is divided.
TEST_F(FileTransferOnline, ProgressOfALargeFileIsReckonedInSixtyFourBits) {
    FileTransfer* c = make();
    // 22 MB: a count of 21.5 million times 100 leaves the 32-bit range.
    writeFile("big.bin", QByteArray(22000000, 'b'));
    go(c, QStringLiteral("big.bin"));
    ASSERT_TRUE(waitSets(kStart, 1));
    ack(kStart, 0, 0);
    ASSERT_TRUE(waitSets(kTransfer, 1));
    // The bar follows the count in the acknowledgement and not the bytes sent: just one chunk has
    // gone out. 21500000 * 100 / 22000000 is 97.7, cut to 97.
    ack(kTransfer, 0, 21500000);
    EXPECT_EQ(c->progressBar()->value(), 97);
}

TEST_F(CommCheckOnline, TheSameBlockGoesOncePerAcknowledgementUntilTheCount) {
    CommCheck* c = make();
    go(c, QStringLiteral("3"));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(waitSets(kCheck, n));
        const UcTelegram t = setsTo(kCheck).back();
        EXPECT_EQ(t.Index, 0);
        // Stops the test here if the block is shorter than 256 bytes, as the loop below reads each
        // of them.
        ASSERT_EQ(words(t), 64);
        const QByteArray b = dataBytes(t);
        // The cast keeps bytes from 128 up from comparing as negative numbers.
        for (int k = 0; k < 256; ++k) ASSERT_EQ(static_cast<unsigned char>(b[k]), k);
        // Unlike the file transfer's bar, this one counts a block as soon as it is sent, before
        // its answer: 33, 66 and 100 for three blocks.
        EXPECT_EQ(c->progressBar()->value(), n * 100 / 3);
        if (n == 2) {
            EXPECT_TRUE(guitest::saveScreenshot(&panel, QStringLiteral("commcheck")));
            EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
                << qPrintable(guitest::textFitProblems(&panel).join('\n'));
            ack(kCheck, 1, 0);  // not at the block's index
            EXPECT_EQ(setsTo(kCheck).size(), 2u);
        }
        ack(kCheck, 0, 0);
    }
    // The check asks no question first, so the success box is the single one.
    EXPECT_EQ(boxes, Lines{"Info: Communication Check successful"});
    ack(kCheck, 0, 0);  // late: the check is over
    EXPECT_EQ(setsTo(kCheck).size(), 3u);
}

TEST_F(CommCheckOnline, CountsRefusalsAndSilenceEachEndTheCheck) {
    CommCheck* c = make();
    // An empty or partly numeric count is refused. Zero and negative counts are numbers and
    // succeed at once with no block sent. A reply of -1 is a refusal, and 1 stands for leaving the
    // block unanswered.
    const struct {
        const char* count;
        int reply;  // 1: silence, 0: none needed
        Lines boxes;
        size_t blocks;
    } cases[] = {
        {"", 0, {"Error: Unknown Error. Invalid count"}, 0},
        {"2x", 0, {"Error: Unknown Error. Invalid count"}, 0},
        {"0", 0, {"Info: Communication Check successful"}, 0},
        {"-4", 0, {"Info: Communication Check successful"}, 0},
        {"5", -1, {"Error: Unknown Error. Please try again."}, 1},
        {"5", 1, {"Error: Timeout!"}, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.count) + " " + std::to_string(k.reply));
        boxes.clear();
        // One control serves all the cases, so the blocks of earlier passes are taken off here.
        const size_t before = setsTo(kCheck).size();
        // Set in every pass, so the short time-out of the silent case would not carry over to
        // another.
        c->setReplyTimeout(k.reply == 1 ? 300 : CommCheck::kReplyTimeoutMs);
        go(c, QString::fromLatin1(k.count));
        if (k.blocks) {
            ASSERT_TRUE(waitSets(kCheck, int(before + k.blocks)));
        }
        if (k.reply < 0) ack(kCheck, 0, k.reply);
        EXPECT_TRUE(guitest::waitUntil([&] { return boxes.size() == k.boxes.size(); }));
        EXPECT_EQ(boxes, k.boxes);
        ack(kCheck, 0, 0);  // late or stray: nothing follows
        EXPECT_FALSE(c->isRunning());
        EXPECT_EQ(setsTo(kCheck).size(), before + k.blocks);
        // Taken once per pass, so it holds just this case's messages. After a refusal the last of
        // them must be the enable address going to 0; the other endings must not write to that
        // address at all.
        const Lines s = sets();
        if (k.reply < 0) {
            ASSERT_FALSE(s.empty());
            EXPECT_EQ(s.back(), std::to_string(kEnable) + ",0=0");
        } else {
            // rfind with position 0 matches only at the start of the line, so a 620 in an index or
            // a value does not count.
            for (const std::string& line : s) EXPECT_NE(line.rfind("620,", 0), 0u) << line;
        }
    }
}

TEST(MaintenanceLayout, InATallCellGoStaysUnderItsFieldAndTheBarReadsZero) {
    // Each case builds its control on the given parent, hands it out through the reference, and
    // returns the field and the button below it. The three types share no accessor for these,
    // hence the functions.
    struct Case {
        const char* what;
        std::function<std::pair<QWidget*, QWidget*>(Control*&, QWidget*)> make;
    } cases[] = {
        {"file transfer",
         [](Control*& c, QWidget* parent) {
             auto* t = new FileTransfer(QString(), parent);
             c = t;
             return std::pair<QWidget*, QWidget*>(t->fileField(), t->goButton());
         }},
        {"check",
         [](Control*& c, QWidget* parent) {
             auto* t = new CommCheck(QString(), parent);
             c = t;
             return std::pair<QWidget*, QWidget*>(t->countField(), t->goButton());
         }},
        {"firmware",
         [](Control*& c, QWidget* parent) {
             auto* t = new FirmwareUpdate(QString(), parent);
             c = t;
             return std::pair<QWidget*, QWidget*>(t->fileField(), t->goButton());
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QWidget cell;
        Control* c = nullptr;
        const auto [field, go] = k.make(c, &cell);
        // A panel row as tall as its neighbour's firmware list.
        c->widget->setGeometry(0, 0, 400, 900);
        cell.resize(400, 900);
        cell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
        // In a cell of 900 pixels a layout that spreads its spare height would push the button far
        // down. At most 12 pixels may lie between the two rows.
        EXPECT_LE(go->geometry().top() - field->geometry().bottom(), 12)
            << "the spare height stays out of the rows";
        const QProgressBar* bar = c->widget->findChild<QProgressBar*>();
        ASSERT_TRUE(bar);
        // A QProgressBar that has not been given a value has an empty text, so "0%" proves that
        // the control sets one at the start.
        EXPECT_EQ(bar->text(), "0%");
    }
}

// ---- on the server ----

TEST_F(ServerMaintenanceTest, AFileLandsByteForByteInTheServersFolder) {
    port = testkit::freePort();
    startServer("pivra.qdx", productOn("pivra", port));
    // The panel is declared before the control, so the control is destroyed first, while its
    // parent still exists.
    QWidget panel;
    FileTransfer c(QString(), &panel);
    bindToPivra(c);
    wire(c);
    // 10000 bytes need three chunks, 4076, 4076 and 1848, so the server has to join full chunks
    // and a shorter last one.
    const QByteArray file = pattern(10000);
    ASSERT_TRUE(writeFile(folder + "/fw.bin", file));
    c.fileField()->setText(QStringLiteral("fw.bin"));
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Transfer successful.")) << server.output();
    std::ifstream landed(server.folder() + "/fw.bin", std::ios::binary);
    std::stringstream s;
    s << landed.rdbuf();
    EXPECT_EQ(QByteArray::fromStdString(s.str()), file);

    // The folder sub is made under the client's folder. The client can thus read the file and
    // starts the transfer, and the refusal comes from the server, which cannot open the target.
    QDir().mkpath(folder + "/sub");
    ASSERT_TRUE(writeFile(folder + "/sub/x.bin", QByteArray("x")));
    c.fileField()->setText(QStringLiteral("sub/x.bin"));
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Error: Can't open target file.")) << server.output();
}

TEST_F(ServerMaintenanceTest, TheServersCountsFillTheBarAndItIsFullWhileSuccessIsShown) {
    port = testkit::freePort();
    startServer("pivra.qdx", productOn("pivra", port));
    QWidget panel;
    FileTransfer c(QString(), &panel);
    bindToPivra(c);
    wire(c);
    ASSERT_TRUE(writeFile(folder + "/two.bin", QByteArray(6000, 't')));
    std::vector<int> shown;
    // valueChanged reports changes only, so setting the bar to 0 at the start, where it already
    // stands, leaves no entry in shown.
    QObject::connect(c.progressBar(), &QProgressBar::valueChanged,
                     [&](int v) { shown.push_back(v); });
    int behindSuccess = -1;
    // Answers the boxes in this test, so it has to fill boxes itself, which waitBox looks through.
    // The bar is read before the click, while the box is still open.
    QthResponderScope answers([&](QthModalRequest& r) {
        boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
        if (r.text == QLatin1String("Transfer successful."))
            behindSuccess = c.progressBar()->value();
        r.clickButton(QMessageBox::Ok);
    });
    c.fileField()->setText(QStringLiteral("two.bin"));
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Transfer successful.")) << server.output();
    EXPECT_EQ(behindSuccess, 100);
    // 67 is the server's count after the first chunk, 100 after the second, and 0 follows once the
    // success box is closed.
    EXPECT_EQ(shown, (std::vector<int>{67, 100, 0}));
}

TEST_F(ServerMaintenanceTest, ACheckOfTwoBlocksSucceedsOnTheServer) {
    port = testkit::freePort();
    startServer("core.qdx", productOn("core", port));
    QWidget panel;
    CommCheck c(QString(), &panel);
    // Only the block's own address is bound, which is enough for a check that succeeds.
    c.addAddress("CommCheck", 24579, 0);
    wire(c);
    c.countField()->setText(QStringLiteral("2"));
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Communication Check successful")) << server.output();
    EXPECT_EQ(c.blocksSent(), 2);
}
