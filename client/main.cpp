// The client program: its main window, with the end of the program on SIGINT and
// SIGTERM taken like a forced quit, so that the settings are kept.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <exception>
#include <memory>

#include "base/error.h"
#include "client/core/qtclient.h"
#include "util/qthelpers.h"

namespace {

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
