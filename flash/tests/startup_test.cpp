#include "flash/tool/startup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

}  // namespace
