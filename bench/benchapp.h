#pragma once
// The one QApplication of a GUI benchmark, on the offscreen platform, made at the
// first call and named as the program is.
#include <QApplication>
#include <cerrno>

inline QApplication* offscreenApp() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return a;
}
