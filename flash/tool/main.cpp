// The flashing program: options from the command line (and the options dialog),
// then the main window until it closes; the exit status tells whether it went well.
#include <QApplication>
#include <iostream>

#include "flash/tool/flashoptions.h"
#include "flash/tool/mainwindow.h"
#include "flash/tool/startup.h"

int main(int argc, char** argv) {
    // Help, version and a refused option end here: no window, no device.
    const int early = flashLongOptions(argc, argv, std::cout, std::cerr);
    if (early >= 0) return early;
    FlashOptions options = flashParseCommandLine(argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        flashPrepareStart(&options);
        auto* window = new MainWindow(options, nullptr);
        window->show();
        result = app.exec();
        if (result == 0) result = window->exitStatus();
        delete window;
    }
    return result;
}
