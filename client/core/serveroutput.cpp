/*
 * Turns the raw error output of a child program into calls on a ServerOutputHandler.
 * examineServerOutput joins a read to the unfinished line of the previous one, has markedLines
 * find the lines worth reading, and takes the numbers out of them with behindLast and readNumber.
 * What has to last between reads lives in the caller's lineRest and questLines, so the reads of
 * one child must come in order and with the same two objects. serverErrorMessage stands apart and
 * maps an error number to the operator's text.
 */
#include "client/core/serveroutput.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using View = std::string_view;

constexpr View kTime(ServerOutputMark::timeString);
constexpr View kErrCode(ServerOutputMark::errCodeMark);
constexpr View kFatal(ServerOutputMark::fatalString);
constexpr View kPort(ServerOutputMark::portNoString);
constexpr View kQuestChoice(ServerOutputMark::questChoice);
constexpr View kQuest(ServerOutputMark::questString);
constexpr View kError(ServerOutputMark::errorString);

// A decimal number as QByteArray::toLongLong reads one (sign and surrounding
// blanks allowed).
bool readNumber(View text, long long* value) {
    // The whole text must be a number: "12" is read, while "12 V" and an empty text fail and leave
    // 0 in value.
    bool ok = false;
    *value =
        QByteArray::fromRawData(text.data(), static_cast<int>(text.size())).toLongLong(&ok, 10);
    return ok;
}

// The text behind the last occurrence of mark, up to the first stop character
// (or the line's end).
View behindLast(View line, size_t at, View mark, char stop) {
    // The caller picks the occurrence through at: countdown and port pass the last one, the error
    // code the first. With the stop character ']' the line "[#7] failed" gives "7"; without a stop
    // character the rest of the line is returned.
    const View after = line.substr(at + mark.size());
    return after.substr(0, after.find(stop));
}

// The starts of the lines that hold any mark, in order: most trace lines hold
// none, and a search of the whole text per mark is far quicker than one per line.
std::vector<size_t> markedLines(View text) {
    std::vector<size_t> starts;
    // "QUEST!" needs no search of its own, since a line that holds it also holds "QUEST".
    for (View mark : {kTime, kErrCode, kFatal, kPort, kQuest, kError}) {
        size_t from = 0;
        while (from < text.size()) {
            const void* hit =
                memmem(text.data() + from, text.size() - from, mark.data(), mark.size());
            if (!hit) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
            const void* before = at > 0 ? memrchr(text.data(), '\n', at) : nullptr;
            starts.push_back(
                before ? static_cast<size_t>(static_cast<const char*>(before) - text.data()) + 1
                       : 0);
            const size_t end = text.find('\n', at);
            // Goes on behind the line just found, so one mark adds a line at most once however
            // often it occurs there.
            from = end == View::npos ? text.size() : end + 1;
        }
    }
    // The starts were gathered mark by mark. Sorting restores the line order, and unique drops the
    // repeats of a line with several marks, such as "ERROR [#5]".
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace

void examineServerOutput(const QByteArray& bytes, QString& lineRest, QStringList& questLines,
                         ServerOutputHandler& handler) {
    const int zero = bytes.indexOf('\0');
    const QByteArray read = zero < 0 ? bytes : bytes.left(zero);
    handler.output(QString::fromLatin1(read));

    // A line cut between two reads is joined here: "Remaining ti" and "me: 5s" become one
    // countdown line. Latin-1 maps each byte to one character and back, so keeping the rest as a
    // QString loses nothing.
    const QByteArray buffer = lineRest.isEmpty() ? read : lineRest.toLatin1() + read;
    const int lastEnd = buffer.lastIndexOf('\n');
    if (lastEnd < 0) {
        lineRest = QString::fromLatin1(buffer);
        return;
    }
    lineRest = QString::fromLatin1(buffer.constData() + lastEnd + 1, buffer.size() - lastEnd - 1);

    const View whole(buffer.constData(), static_cast<size_t>(lastEnd));
    std::unordered_set<View> examined;
    QString fatalText;
    int fatalCount = 0;
    // A line without a mark does nothing, so it needs no check for repeats.
    for (size_t begin : markedLines(whole)) {
        size_t end = whole.find('\n', begin);
        if (end == View::npos) end = whole.size();
        const View line = whole.substr(begin, end - begin);
        if (!examined.insert(line).second) continue;

        if (line.find(kError) != View::npos)
            handler.errorLine(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
        bool countdown = false;
        const size_t time = line.rfind(kTime);
        long long n = 0;
        if (time != View::npos && handler.bootRemainingMs() != 0 &&
            readNumber(behindLast(line, time, kTime, 's'), &n)) {
            countdown = true;
            // The limit is 2147483, so a handler can turn the seconds into milliseconds within an
            // int: 5000000 is passed on as 2147483.
            const long long limit = INT_MAX / 1000;
            handler.bootCountdown(static_cast<int>(n > limit ? limit : n < -limit ? -limit : n));
        }
        if (!countdown) {
            const size_t code = line.find(kErrCode);
            if (code != View::npos) {
                // "[#x]" or a number outside the range of int is reported as error 0, for which
                // serverErrorMessage has its general text. A line with this mark is not counted as
                // fatal, even if it holds "FATAL" too.
                if (!readNumber(behindLast(line, code, kErrCode, ']'), &n) || n < INT_MIN ||
                    n > INT_MAX)
                    n = 0;
                handler.numberedError(static_cast<int>(n));
            } else if (line.find(kFatal) != View::npos) {
                if (fatalCount < 3) {
                    fatalText += QString::fromLatin1(line.data(), static_cast<int>(line.size()));
                    fatalText += QLatin1Char('\n');
                }
                ++fatalCount;
            }
        }
        const size_t port = line.rfind(kPort);
        if (port != View::npos && readNumber(behindLast(line, port, kPort, '.'), &n) && n >= 1 &&
            n <= 65535)
            handler.portReported(static_cast<int>(n));
        // "QUEST!" is tested first because it contains "QUEST" and would otherwise be taken for
        // the question itself. A question without gathered choice lines is ignored.
        if (line.find(kQuestChoice) != View::npos) {
            questLines.append(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
        } else if (line.find(kQuest) != View::npos && !questLines.isEmpty()) {
            QStringList lines;
            // The list is emptied before the handler runs, so a nested read during the question
            // starts a new one and does not offer the same choices again.
            lines.swap(questLines);
            handler.deviceQuestion(lines);
        }
    }
    if (fatalCount > 0) {
        // The first three fatal lines are quoted and the others only counted: five of them end in
        // "...(2 more)".
        if (fatalCount > 3) fatalText += QStringLiteral("...(%1 more)").arg(fatalCount - 3);
        handler.fatalLines(fatalText);
    }
}

QString serverErrorMessage(int number) {
    switch (number) {
        case 1:
            return QStringLiteral(
                "Can't connect to controller,\nplease check power and usb wiring.");
        case 2:
            return QStringLiteral(
                "Controller driver not properly installed,\nplease refer to manual for "
                "installation.");
        case 3:
            return QString();
        case 5:
            return QStringLiteral(
                "Communication timeout PC/controller,\nplease check power and usb "
                "wiring.");
        case 6:
            return QStringLiteral("Controller boot code not found,\ninstallation problem?");
        case 7:
            return QStringLiteral("Device is locked,\nan other instance running?");
        case 8:
            return QStringLiteral("No matching device found,\ninstallation problem?");
        case 9:
            return QStringLiteral("No device with matching ID found,\ninstallation problem?");
        case 10:
            return QStringLiteral(
                "USB driver version mismatch.\nPlease re-install the driver delivered with this "
                "software.");
        default:
            return QStringLiteral(
                "Communication error PC/controller,\nsee server trace for details.");
    }
}
