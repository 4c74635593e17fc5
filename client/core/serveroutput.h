#pragma once
// The client's reading of what a child program (the application server or its
// companion) writes to its error output: the boot countdown, numbered errors,
// fatal lines, the port the server opened and its question which controller to
// boot. examineServerOutput splits one read into lines and reports what it finds
// to a handler, in line order; it keeps no state of its own beyond the two it is
// given, so any thread may call it. The handler decides what happens; the main
// window's handler shows boxes and writes the answer to the server.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The marks looked for anywhere in a line, case-sensitively.
namespace ServerOutputMark {
constexpr char timeString[] = "Remaining time: ";
constexpr char errCodeMark[] = "[#";
constexpr char fatalString[] = "FATAL";
constexpr char portNoString[] = "CS interface on port ";
constexpr char questChoice[] = "QUEST!";
constexpr char questString[] = "QUEST";
constexpr char errorString[] = "ERROR";
}  // namespace ServerOutputMark

class ServerOutputHandler {
public:
    virtual ~ServerOutputHandler() = default;
    // The whole read as Latin-1 text up to its first zero byte, before any line
    // of it is examined.
    virtual void output(const QString& text) = 0;
    // The boot countdown as it stands now: a countdown line is taken as one only
    // while this is not 0.
    virtual int bootRemainingMs() const = 0;
    // A countdown line with its number of seconds (at most INT_MAX / 1000 in size).
    virtual void bootCountdown(int seconds) = 0;
    // A numbered error; 0 for a number that cannot be read.
    virtual void numberedError(int number) = 0;
    // The port the server listens on, 1 to 65535.
    virtual void portReported(int port) = 0;
    // The device question with its choice lines (never empty), whole lines as read.
    virtual void deviceQuestion(const QStringList& lines) = 0;
    // After the read's last line, when it had FATAL lines: the box text.
    virtual void fatalLines(const QString& text) = 0;
    // A line that holds "ERROR" (a numbered error among them), whole as read.
    virtual void errorLine(const QString& line) { (void)line; }
};

// Examines one read of a child's error output. lineRest is the unfinished last
// line of the previous read (updated before any handler call but output, so a
// handler may run a nested event loop that reads again); questLines collects
// the device question's choice lines across reads. Of equal complete lines of
// one read only the first is examined.
void examineServerOutput(const QByteArray& bytes, QString& lineRest, QStringList& questLines,
                         ServerOutputHandler& handler);

// The operator's message for a numbered error; empty for 3, which has a warning
// of its own.
QString serverErrorMessage(int number);
