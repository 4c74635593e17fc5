// The client program: its main window, with the end of the program on SIGINT and
// SIGTERM taken like a forced quit, so that the settings are kept.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "base/error.h"
#include "client/core/clientspec.h"
#include "client/core/prefdialog.h"
#include "client/core/qtclient.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

const char kUsage[] =
    "Usage: panelclient [option ...] [profile.ovp | panel.ovc ...]\n"
    "Opens the client window on the server of the product specification (*.qdx)\n"
    "in the program's folder, with the profiles and panels named (without any, the\n"
    "default profile or panel, else the one the product specification names).\n"
    "\n"
    "  --app        hide the tool bar, the menu bar and the status bar; profiles\n"
    "               do not change that\n"
    "  --singledev  single-device mode, whatever the product specification says\n"
    "  --multidev   multi-device mode: the client starts a server of its own\n"
    "  --help       print this text and end\n"
    "  --version    print the version line and end\n"
    "The options of Qt (-platform, -display, -style, ...) are taken as well.\n";

// The version the About box names: that of the one product specification in
// folder, else the one a product specification without it gets.
QString programVersion(const QString& folder) {
    const QStringList found =
        QDir(folder).entryList({QStringLiteral("*.qdx")}, QDir::Files, QDir::NoSort);
    ClientProductSpec spec;
    if (found.size() == 1) {
        try {
            Doc doc;
            doc.ReadFile(folder + QLatin1Char('/') + found.first());
            IdValueMap init, expect;
            if (const DocNode* root = asDocNode(doc.getChild()))
                readClientSpec(root, spec, init, expect);
        } catch (const Error&) {
        }
    }
    return (spec.programVersion.isEmpty() ? QString::fromLatin1(dfltVersion)
                                          : spec.programVersion) +
           QLatin1String(Qtclient::releaseMark);
}

// --help and --version print and end before any window, so they need no display;
// -1 when neither was asked for. Other options are the window's (or Qt's).
int printAndEnd(int argc, char** argv) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!version) return -1;
    const QCoreApplication app(argc, argv);
    const QString line =
        QStringLiteral("panelclient Version %1 Build ID %2")
            .arg(programVersion(QCoreApplication::applicationDirPath()), clientBuildId());
    std::printf("%s\n", line.toLocal8Bit().constData());
    return 0;
}

int _signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    if (write(_signalPipe[1], &b, 1) < 0) {
    }
}

// The handler only writes a byte; the quit runs on the GUI thread.
void watchSignals(QObject* parent, QPointer<Qtclient>* window) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, _signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [window] {
        char b;
        if (read(_signalPipe[0], &b, 1) < 0) return;
        if (*window) (*window)->quit(true);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void fatal(const QString& what) {
    qth_critical(nullptr, QStringLiteral("Fatal Error"),
                 QStringLiteral("Unexpected exception:\n%1").arg(what));
}

}  // namespace

int main(int argc, char** argv) {
    const int early = printAndEnd(argc, argv);
    if (early >= 0) return early;
    std::unique_ptr<QApplication> app;
    QPointer<Qtclient> window;
    try {
        app = std::make_unique<QApplication>(argc, argv);
        watchSignals(app.get(), &window);
        Qtclient::setProgram(QCoreApplication::applicationFilePath(),
                             QCoreApplication::arguments());
        window = new Qtclient;
        // Number texts read and written with the C library use a full stop.
        setlocale(LC_ALL, "C");
        window->show();
        const int rc = app->exec();
        delete window;
        return rc;
    } catch (const std::exception& e) {
        if (app) fatal(QString::fromLocal8Bit(e.what()));
    } catch (const Error& e) {
        if (app) fatal(QString::fromStdString(e.toString()));
    }
    return 1;
}
