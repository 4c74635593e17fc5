#include "flash/tool/startup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "base/trace.h"
#include "flash/tests/flashtestutil.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

std::vector<int> setFlags(const FlashOptions& o) {
    std::vector<int> set;
    for (int i = 0; i < FlashOptions::Count; ++i)
        if (o.flag(i)) set.push_back(i);
    return set;
}

TEST(FlashtoolStart, ReadsOptionLettersBehindDashesOnly) {
    struct Case {
        std::vector<const char*> args;
        std::vector<int> flags;
    } cases[] = {
        {{"-vt"}, {0, 7}},
        {{"-"}, {}},
        {{"-xyz"}, {}},
        {{"- "}, {}},
        {{"-v", "t", "s", "-s"}, {0, 2}},
        {{"-aV", "-h"}, {5, 14}},
        {{"-dgiluecof"}, {3, 4, 6, 8, 9, 10, 11, 12, 13}},
        {{"--version", "--help", "--s"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"flashtool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const FlashOptions o = flashParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(c.flags, setFlags(o));
    }
}

TEST(FlashtoolStart, OptionVShowsTheDetailsAndOptionTWritesTheLog) {
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const char* argv[] = {"flashtool", "-vt"};
    FlashOptions o = flashParseCommandLine(2, argv);
    flashPrepareStart(&o);
    traceSetFile(nullptr);
    traceSetFlags(0);
    QDir::setCurrent(old);
    EXPECT_EQ((std::vector<int>{0, 1, 7}), setFlags(o));
    QFile log(dir.filePath(QStringLiteral("flashtool.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("QzFlash "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Starting flashtool ") +
                              QString::fromLatin1(flashBuildRevision()) + QStringLiteral(" - ")))
        << text.toStdString();
}

TEST(FlashtoolStart, TheOptionsDialogChangesTheFlagsOnlyOnOk) {
    for (const char* button : {"Cancel", "Ok"}) {
        SCOPED_TRACE(button);
        const char* argv[] = {"flashtool", "-th"};
        FlashOptions o = flashParseCommandLine(2, argv);
        QString title;
        int boxes = 0;
        QthResponderScope scope([&](QthModalRequest& r) {
            title = r.title;
            auto* dialog = qobject_cast<QDialog*>(r.widget);
            ASSERT_NE(nullptr, dialog);
            EXPECT_TRUE(guitest::saveScreenshot(dialog, QStringLiteral("options-dialog")));
            const QList<QCheckBox*> list = dialog->findChildren<QCheckBox*>();
            boxes = list.size();
            // Rows in table order: v d a g s i t ...; clear t, check s.
            list[6]->setChecked(false);
            list[4]->setChecked(true);
            r.clickButton(QString::fromLatin1(button));
        });
        EXPECT_EQ(QString::fromLatin1(button) == QLatin1String("Ok"), flashRunOptionsDialog(&o));
        EXPECT_EQ(QStringLiteral("Flasher Options"), title);
        EXPECT_EQ(14, boxes);
        if (QString::fromLatin1(button) == QLatin1String("Ok"))
            EXPECT_EQ((std::vector<int>{2, 14}), setFlags(o));
        else
            EXPECT_EQ((std::vector<int>{7, 14}), setFlags(o));
    }
}

// Unattended runs of the program itself, offscreen in a copy of the demo folder.

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray randomBytes(int count) {
    QRandomGenerator random(96);
    QByteArray bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray demoProduct(const DemoFolder& folder) {
    QFile f(folder.filePath(QStringLiteral("flashdemo.qdx")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Lines the trace writes for the block of each demo file.
const char kCoreBlock[] = "Addr=171 Ind=0 CNo=0-1";
const char kIoBlock[] = "Addr=172 Ind=0 CNo=0-1";

TEST(FlashtoolUnattended, FlashesTheDemoFolderAndEndsWithStatusZero) {
    DemoFolder folder;
    const FlashtoolRun run = runFlashtool(folder.path(), {QStringLiteral("-sat")});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0, run.exitCode) << run.errors.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("Starting flashtool ")));
    EXPECT_TRUE(run.log.contains(QLatin1String(kCoreBlock))) << "block of the core file";
    EXPECT_TRUE(run.log.contains(QLatin1String(kIoBlock))) << "block of the io file";
    EXPECT_TRUE(run.log.contains(QStringLiteral("Addr=678"))) << "write-back";
    EXPECT_TRUE(run.log.contains(QStringLiteral("Addr=1703"))) << "factory settings stored";
    EXPECT_FALSE(run.errors.contains(QStringLiteral("Error"))) << run.errors.toStdString();
}

// A folder spoilt in one thing, and the line the run must write about it: a
// pattern in which "%1" stands for the folder.
struct Spoilt {
    const char* what;
    std::function<void(DemoFolder&)> spoil;
    const char* args;
    QString line;
};

QString literal(const char* text) {
    return QRegularExpression::escape(QString::fromLatin1(text));
}

FlashtoolRun expectFailedRun(const Spoilt& c) {
    DemoFolder folder;
    c.spoil(folder);
    const FlashtoolRun run = runFlashtool(folder.path(), {QString::fromLatin1(c.args)}, 20000);
    EXPECT_TRUE(run.ended) << "it waits for somebody";
    EXPECT_EQ(1, run.exitCode) << run.errors.toStdString();
    const QString folderPattern = QRegularExpression::escape(QDir(folder.path()).canonicalPath());
    const QString pattern =
        c.line.contains(QLatin1String("%1")) ? c.line.arg(folderPattern) : c.line;
    const QRegularExpression line(QStringLiteral("^") + pattern,
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(run.errors).hasMatch()) << line.pattern().toStdString() << " in\n"
                                                   << run.errors.toStdString();
    if (QString::fromLatin1(c.args).contains(QLatin1Char('t'))) {
        const QRegularExpression logged(
            // The trace ends each line with a full stop of its own.
            QStringLiteral("QzFlash \\[[0-9.]+\\]: ") +
                QString(pattern).remove(QRegularExpression(QStringLiteral("\\$$"))),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(logged.match(run.log).hasMatch()) << run.log.toStdString();
    }
    return run;
}

TEST(FlashtoolUnattended, LongOptionsPrintOrRefuseAndTouchNoDevice) {
    struct Case {
        QStringList args;
        int status;
        bool listOnOutput;  // else on the error stream
        const char* line;   // a line it must write, or nothing
    } cases[] = {
        {{QStringLiteral("-sat"), QStringLiteral("--help")}, 0, true, nullptr},
        {{QStringLiteral("--version"), QStringLiteral("-sat")}, 0, false, "^flashtool \\S+ - "},
        {{QStringLiteral("-sat"), QStringLiteral("--verbose")},
         2,
         false,
         "^flashtool: unknown option --verbose$"},
        {{QStringLiteral("--help"), QStringLiteral("--erase")},
         2,
         false,
         "^flashtool: unknown option --erase$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        DemoFolder folder;
        const FlashtoolRun run = runFlashtool(folder.path(), c.args, 20000);
        ASSERT_TRUE(run.ended) << "it waits for somebody";
        EXPECT_EQ(c.status, run.exitCode) << run.errors.toStdString();
        const QString& list = c.listOnOutput ? run.output : run.errors;
        for (const FlashOptionRow* row = flashOptionTable; row->letter != ' '; ++row) {
            const QString entry = QStringLiteral("-%1  %2").arg(
                QChar::fromLatin1(static_cast<char>(row->letter)), QString::fromLatin1(row->text));
            EXPECT_EQ(c.listOnOutput || c.status != 0, list.contains(entry)) << entry.toStdString();
        }
        if (c.line) {
            const QRegularExpression line(QString::fromLatin1(c.line),
                                          QRegularExpression::MultilineOption);
            EXPECT_TRUE(line.match(run.output + run.errors).hasMatch())
                << run.output.toStdString() << run.errors.toStdString();
        }
        // Option t would have opened the trace file at the start.
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("flashtool.log"))))
            << "the program went on";
    }
}

TEST(FlashtoolUnattended, EndsWithStatusOneAndTheReasonWhenItCannotStart) {
    const Spoilt cases[] = {
        {"a firmware file of random bytes",
         [](DemoFolder& f) {
             writeFile(f.filePath(QStringLiteral("firmware/demo_io.bin")), randomBytes(512));
         },
         "-sat", literal("Format Error: demo_io.bin: File is not a valid firmware file")},
        {"no product specification",
         [](DemoFolder& f) { QFile::remove(f.filePath(QStringLiteral("flashdemo.qdx"))); }, "-sat",
         literal("No Product Spec file (*.qdx) found in ") + "%1" + literal(".") + "$"},
        {"two product specifications",
         [](DemoFolder& f) {
             QFile::copy(f.filePath(QStringLiteral("flashdemo.qdx")),
                         f.filePath(QStringLiteral("second.qdx")));
         },
         "-sat",
         literal("More than one Product Spec file (*.qdx) found in ") + "%1" + literal(".") + "$"},
        {"a product specification cut short",
         [](DemoFolder& f) {
             const QByteArray text = demoProduct(f);
             writeFile(f.filePath(QStringLiteral("flashdemo.qdx")),
                       text.left(text.indexOf("<Variant") + 9));
         },
         "-sat", QStringLiteral("XML Error: %1/flashdemo\\.qdx line [0-9]+: ")},
        {"another root element",
         [](DemoFolder& f) {
             writeFile(f.filePath(QStringLiteral("flashdemo.qdx")),
                       demoProduct(f).replace("Productspec", "productspec"));
         },
         "-sa", QStringLiteral("%1/flashdemo\\.qdx is not a valid product spec\\.$")},
    };
    for (const Spoilt& c : cases) {
        SCOPED_TRACE(c.what);
        const FlashtoolRun run = expectFailedRun(c);
        EXPECT_FALSE(run.log.contains(QLatin1String(kCoreBlock))) << "nothing is flashed";
    }
}

TEST(FlashtoolUnattended, FlashesWhatItCanAndEndsWithStatusOneWhenAFileOrTheDeviceIsMissing) {
    struct Case {
        Spoilt spoilt;
        bool coreFlashed;
    } cases[] = {
        {{"a firmware file missing",
          [](DemoFolder& f) { QFile::remove(f.filePath(QStringLiteral("firmware/demo_io.bin"))); },
          "-sat", QStringLiteral("%1/firmware/demo_io\\.bin: Can't open file$")},
         true},
        {{"no controller", [](DemoFolder&) {}, "-at", literal("No devices found.") + "$"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoilt.what);
        const FlashtoolRun run = expectFailedRun(c.spoilt);
        EXPECT_EQ(c.coreFlashed, run.log.contains(QLatin1String(kCoreBlock)));
    }
}

}  // namespace
