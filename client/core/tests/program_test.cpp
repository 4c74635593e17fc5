// The client program's command line as a user meets it: --help and --version print
// and end before any window, with no display to open one on.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "base/testkit/scratchdir.h"
#include "client/core/prefdialog.h"

namespace {

// Each case copies the client binary into a folder, runs that copy as a child process with the
// display variables removed, and compares its exit status and output. One folder holds the binary
// alone, the other also a product specification with an altered version, so the version printed
// shows which source it came from. Both folders must be complete before the first run. A
// ProgramRun carries each result back to the checks.
struct ProgramRun {
    // Stays -1 when the program does not start or does not end in time, and becomes -2 after a
    // crash, so neither can pass for exit code 0.
    int status = -1;
    QString out, err;
};

ProgramRun runWithoutDisplay(const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, since an inherited value such as offscreen would let a window
    // open without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun run;
    // waitForFinished is also false for a program that never started. The second wait collects the
    // killed child before p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST(ClientProgram, HelpAndVersionPrintAndEndWithoutADisplay) {
    testkit::ScratchDir scratch;
    const QString bare = QString::fromStdString(scratch.path()) + "/bare";
    const QString product = QString::fromStdString(scratch.path()) + "/product";
    for (const QString& folder : {bare, product}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PANELCLIENT_PATH), folder + "/panelclient"));
    }
    // The About box of this folder names 4.5.6.
    QFile source(QStringLiteral(PRODUCTS_DIR "/core.qdx"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray spec = source.readAll();
    // A replace that finds nothing is silent, so this check comes first.
    ASSERT_TRUE(spec.contains("ProgramVersion=\"1.0.0\""));
    spec.replace("ProgramVersion=\"1.0.0\"", "ProgramVersion=\"4.5.6\"");
    QFile copy(product + "/core.qdx");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(spec) == spec.size());
    // Flushes the buffered text, which the child process has to find on disk.
    copy.close();

    const QString build = " Build ID " + clientBuildId() + "\n";
    struct Case {
        const char* what;
        QString folder;
        QStringList args;
        QString out;  // empty: the option list
    } cases[] = {
        {"help beside no product", bare, {"--help"}, QString()},
        {"help among other options", product, {"--app", "--help", "x.ovp"}, QString()},
        {"version of the folder's product",
         product,
         {"--version"},
         "panelclient Version 4.5.6" + build},
        {"version beside no product", bare, {"--version"}, "panelclient Version v0.2.6" + build},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runWithoutDisplay(c.folder + "/panelclient", c.args);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("No Product Spec")) << run.err.toStdString();
        if (!c.out.isEmpty()) {
            EXPECT_EQ(run.out, c.out);
            continue;
        }
        EXPECT_TRUE(run.out.startsWith("Usage: panelclient")) << run.out.toStdString();
        for (const char* option : {"--app", "--singledev", "--multidev", "--help", "--version"})
            EXPECT_TRUE(run.out.contains(QString::fromLatin1(option))) << option;
    }
}

}  // namespace
