#pragma once
// An offscreen main window for the fuzz targets that drive the client: a scratch
// folder with a program folder holding the given product specification (whose
// server port nobody listens at, so the window tries and never connects), the
// window made there and waited for until it has read the product specification.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <string>

#include "base/trace.h"
#include "client/core/qtclient.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"

struct FuzzWindow {
    // programName must outlive the application; responder answers every box.
    FuzzWindow(char* programName, const std::string& productSpec, QthModalResponder responder) {
        traceSetFlags(TRACE_NO_ERRORS);
        folder = dir.path();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/data"));
        static int argc = 1;
        static char* argv[] = {programName, nullptr};
        app = new QApplication(argc, argv);
        qth_setModalResponder(std::move(responder));
        QDir().mkpath(folder + "/prog");
        write("prog/lab.qdx", productSpec);
    }
    // Makes the window once the folder holds what the target needs.
    void open() {
        Qtclient::setProgram(folder + "/prog/panelclient", QStringList{"panelclient"});
        window = new Qtclient;
        // Until the second stage has read the product specification.
        for (int i = 0; i < 200 && !window->getVStringManager()->findVString("SignalNames"); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        if (!window->getVStringManager()->findVString("SignalNames")) std::abort();
    }
    void write(const QString& file, const std::string& text) {
        QFile f(folder + "/" + file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.c_str());
    }

    QTemporaryDir dir;
    QString folder;
    QApplication* app = nullptr;
    Qtclient* window = nullptr;
};
