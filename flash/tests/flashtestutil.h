#pragma once
// Helpers of the flashing program's tests: the two kinds of controller the
// tests talk to (the built-in simulator and the test kit's fake on loopback),
// a scratch program folder and the test firmware.

#include <string>
#include <utility>
#include <vector>

class Controller;
class FirmwareSet;
class QObject;
class QzFlash;
namespace testkit {
class FakeController;
}

// A new simulated controller in the device list, not yet connected.
Controller* simulatedController(QObject* parent);
// A new controller in the device list that reaches fake on 127.0.0.1.
Controller* fakeLinkedController(testkit::FakeController& fake, QObject* parent);

// Resets the simulator and stores the texts at their addresses (pairs of address
// and text), as the test files' products and versions a controller holds (product
// of main 0x1402, version of main 0x1401, product of the optional file 0x1406).
void seedSimulator(const std::vector<std::pair<int, std::string>>& texts);

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A scratch program folder for QzFlash: the given product files (each the test
// product, searched on USB only, unless a text is given) and the test firmware.
class ProgramFolder {
public:
    explicit ProgramFolder(const QStringList& qdxNames = {QStringLiteral("product.qdx")},
                           const QString& qdxText = QString());
    ~ProgramFolder();
    QString path() const { return _dir.path(); }
    static QString testProduct();

private:
    QTemporaryDir _dir;
};

// Reads the firmware of a test product (qdx in tests/data, its files in
// tests/data/firmware) into set.
void readTestFirmware(FirmwareSet* set, const std::string& qdx = "flash.qdx");

// No device of app is still inquiring.
bool allSettled(const QzFlash& app);

// A copy of the demo folder (the program, the demo product and its firmware) in a
// scratch folder, where the program finds them as in the build tree.
class DemoFolder {
public:
    DemoFolder();
    QString path() const { return _dir.path(); }
    QString filePath(const QString& name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
};

// How a run of the program in a folder went: whether it ended by itself before
// the deadline, its exit code, what it wrote to standard output and error and
// its flashtool.log (empty without option t).
struct FlashtoolRun {
    bool ended = false;
    int exitCode = -1;
    QString output;
    QString errors;
    QString log;
};
FlashtoolRun runFlashtool(const QString& folder, const QStringList& args, int deadlineMs = 60000);
