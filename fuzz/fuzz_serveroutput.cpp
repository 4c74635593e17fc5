// Feeds arbitrary reads of a child's error output to the client's examination:
// the input is cut into reads at every 0xFF byte, and the examination of each
// read keeps state across reads as the main window does. No input may crash it;
// a read gives at most one fatal box, a port comes only from a number in the
// text behind the port mark, and every device question has choices.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/core/serveroutput.h"

namespace {

class Checker : public ServerOutputHandler {
public:
    void output(const QString& text) override { seen += text.toLatin1(); }
    int bootRemainingMs() const override { return remaining; }
    void bootCountdown(int seconds) override {
        if (seconds > 2147483 || seconds < -2147483) std::abort();
        remaining = seconds > 0 ? seconds * 1000 : -1;
    }
    void numberedError(int) override { remaining = -1; }
    void portReported(int port) override {
        if (port < 1 || port > 65535) std::abort();
        // The digits stand in the text somewhere behind a port mark.
        const int mark = seen.indexOf(ServerOutputMark::portNoString);
        if (mark < 0 || seen.indexOf(QByteArray::number(port), mark) < 0) std::abort();
    }
    void deviceQuestion(const QStringList& lines) override {
        if (lines.isEmpty()) std::abort();
        for (const QString& l : lines)
            if (!l.contains(QLatin1String(ServerOutputMark::questChoice))) std::abort();
    }
    void fatalLines(const QString& text) override {
        if (++fatalBoxes > 1 || text.isEmpty()) std::abort();
    }

    QByteArray seen;
    int remaining = -1;
    int fatalBoxes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Checker checker;
    QString rest;
    QStringList quest;
    for (const QByteArray& read : all.split('\xff')) {
        checker.fatalBoxes = 0;
        examineServerOutput(read, rest, quest, checker);
    }
    return 0;
}
