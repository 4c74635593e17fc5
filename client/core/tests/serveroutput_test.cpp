#include "client/core/serveroutput.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>

namespace {

// Writes down every call as a short text and keeps a boot countdown the way the
// main window does: a countdown line sets it, a numbered error ends it.
class Recorder : public ServerOutputHandler {
public:
    void output(const QString& text) override { outputs << text; }
    int bootRemainingMs() const override { return remaining; }
    void bootCountdown(int seconds) override {
        calls << QStringLiteral("countdown %1").arg(seconds);
        remaining = seconds > 0 ? seconds * 1000 : -1;
    }
    void numberedError(int number) override {
        calls << QStringLiteral("error %1").arg(number);
        remaining = -1;
    }
    void portReported(int port) override { calls << QStringLiteral("port %1").arg(port); }
    void deviceQuestion(const QStringList& lines) override {
        calls << QStringLiteral("question ") + lines.join(QLatin1Char('|'));
    }
    void fatalLines(const QString& text) override { calls << QStringLiteral("fatal ") + text; }

    QStringList outputs;
    QStringList calls;
    int remaining = -1;
};

struct Reader {
    Recorder rec;
    QString rest;
    QStringList quest;
    QStringList read(const QByteArray& bytes) {
        rec.calls.clear();
        examineServerOutput(bytes, rest, quest, rec);
        return rec.calls;
    }
};

TEST(ServerOutput, EachMarkOfALineIsFound) {
    struct Case {
        const char* line;
        QStringList calls;
    } cases[] = {
        {"Remaining time: 12s.", {"countdown 12"}},
        {"Boot: Remaining time: 3s, Remaining time: 7s.", {"countdown 7"}},
        {"Remaining time: soon", {}},  // no number before the "s"
        {"Timeout [#5].", {"error 5"}},
        {"Dev boot failed, reason = 3 [#4].", {"error 4"}},
        {"Strange [#x].", {"error 0"}},
        {"Cut short [#9", {"error 9"}},
        {"Huge [#99999999999].", {"error 0"}},
        {"Boot timeout [#5] FATAL", {"error 5"}},  // a numbered error, not a fatal line
        {"Starting up CS interface on port 7003.", {"port 7003"}},
        {"Starting up CS interface on port 70x3.", {}},
        {"Starting up CS interface on port 0.", {}},
        {"Starting up CS interface on port 65536.", {}},
        {"Starting up CS interface on port 7003", {"port 7003"}},
        {"FATAL: no image", {"fatal FATAL: no image\n"}},
        {"fatal in lower case", {}},
        {"Remaining time: 2s. Starting up CS interface on port 81.", {"countdown 2", "port 81"}},
        {"an ordinary trace line [OK].", {}},
        {"QUEST? Select controller to boot (1...2)", {}},  // nothing was collected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reader r;
        EXPECT_EQ(c.calls, r.read(QByteArray(c.line) + '\n'));
    }
}

TEST(ServerOutput, ACountdownLineWhileTheCountdownStandsAtZeroIsExaminedLikeAnyOther) {
    Reader r;
    r.rec.remaining = 0;
    EXPECT_EQ(QStringList{"error 5"}, r.read("Remaining time: 4s [#5].\n"));
    r.rec.remaining = 0;
    EXPECT_EQ(QStringList{"fatal FATAL Remaining time: 4s\n"},
              r.read("FATAL Remaining time: 4s\n"));
    r.rec.remaining = 0;
    EXPECT_EQ(QStringList(), r.read("Remaining time: 4s.\n"));
}

TEST(ServerOutput, ATextIsShownWholeAndALineIsExaminedOnceItsEndHasCome) {
    Reader r;
    EXPECT_EQ(QStringList(), r.read("trace one.\nTime"));
    EXPECT_EQ(QStringList(), r.read("out [#"));
    EXPECT_EQ(QStringList{"error 5"}, r.read("5].\nnext"));
    EXPECT_EQ(QStringLiteral("next"), r.rest);
    EXPECT_EQ((QStringList{"trace one.\nTime", "out [#", "5].\nnext"}), r.rec.outputs);
}

TEST(ServerOutput, AReadEndsAtItsFirstZeroByte) {
    Reader r;
    EXPECT_EQ(QStringList{"error 1"}, r.read(QByteArray("Not connected [#1].\n\0FATAL x\n", 27)));
    EXPECT_EQ(QStringLiteral("Not connected [#1].\n"), r.rec.outputs.value(0));
    EXPECT_TRUE(r.rest.isEmpty());
}

TEST(ServerOutput, EqualLinesOfOneReadAreExaminedOnce) {
    Reader r;
    EXPECT_EQ(QStringList{"error 7"}, r.read("Device locked [#7].\nok\nDevice locked [#7].\n"));
    // The next read examines it again.
    EXPECT_EQ(QStringList{"error 7"}, r.read("Device locked [#7].\n"));
}

TEST(ServerOutput, FatalLinesMakeOneBoxPerReadWithAtMostThreeOfThem) {
    Reader r;
    EXPECT_EQ(QStringList{"fatal FATAL 1\nFATAL 2\nFATAL 3\n...(2 more)"},
              r.read("FATAL 1\nFATAL 2\nplain\nFATAL 3\nFATAL 4\nFATAL 5\n"));
    EXPECT_EQ(QStringList{"fatal FATAL a\n"}, r.read("FATAL a\n"));
    EXPECT_EQ(QStringList{"fatal FATAL b\n"}, r.read("FATAL b\n"));
    // After the other lines of the read, in whichever order they came.
    EXPECT_EQ((QStringList{"error 8", "fatal FATAL c\n"}), r.read("FATAL c\nNo hw [#8].\n"));
}

TEST(ServerOutput, TheDeviceQuestionGetsTheChoiceLinesCollectedBeforeIt) {
    Reader r;
    EXPECT_EQ(QStringList(), r.read("QUEST! 1: - Marlo A - Device ID 4 - usb\n"));
    EXPECT_EQ(QStringList{"question QUEST! 1: - Marlo A - Device ID 4 - usb|"
                          "QUEST! 2: - Marlo B - Device ID 9 - net"},
              r.read("QUEST! 2: - Marlo B - Device ID 9 - net\nQUEST? Select controller to "
                     "boot (1...2)\n"));
    EXPECT_TRUE(r.quest.isEmpty());
    // Asked again without new choices: nothing to choose from.
    EXPECT_EQ(QStringList(), r.read("QUEST? Select controller to boot (1...2)\n"));
}

TEST(ServerOutput, ACountdownFarTooLongIsCutToWhatMillisecondsHold) {
    Reader r;
    EXPECT_EQ(QStringList{"countdown 2147483"}, r.read("Remaining time: 99999999999s.\n"));
    EXPECT_EQ(QStringList{"countdown -2147483"}, r.read("Remaining time: -99999999999s.\n"));
}

TEST(ServerOutput, EveryNumberedErrorHasItsMessage) {
    EXPECT_EQ(QStringLiteral("Communication timeout PC/controller,\nplease check power and usb "
                             "wiring."),
              serverErrorMessage(5));
    EXPECT_EQ(QStringLiteral("Communication error PC/controller,\nsee server trace for details."),
              serverErrorMessage(4));
    EXPECT_EQ(serverErrorMessage(4), serverErrorMessage(0));
    EXPECT_EQ(serverErrorMessage(4), serverErrorMessage(11));
    EXPECT_TRUE(serverErrorMessage(3).isEmpty());
    for (int n : {1, 2, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(n);
        EXPECT_NE(serverErrorMessage(4), serverErrorMessage(n));
        EXPECT_TRUE(serverErrorMessage(n).contains(QLatin1Char('\n')));
    }
}

}  // namespace
