/*
 * Reads text in pieces through a fixed buffer and writes a list of lines back as one file. next()
 * carries midLine and number from call to call, so a long line keeps one line number across its
 * pieces.
 */
#include "client/instruments/textlines.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include "base/error.h"

bool TextLineReader::atEnd() const {
    return in.atEnd();
}

bool TextLineReader::next(QString* line) {
    char buffer[kMaxBytes + 1];
    for (;;) {
        // readLine() keeps one byte of the buffer for a closing zero, so at most kMaxBytes bytes
        // arrive, line feed included.
        const qint64 n = in.readLine(buffer, sizeof buffer);
        if (n <= 0) return false;
        QByteArray bytes(buffer, static_cast<int>(n));
        const bool ended = bytes.endsWith('\n');
        const bool continuation = midLine;
        midLine = !ended;
        if (!continuation) ++number;
        if (ended) bytes.chop(1);
        // Checked without a line feed too, as a full piece can end between the two.
        if (bytes.endsWith('\r')) bytes.chop(1);
        // The rest of a line that filled a whole piece: its line end only.
        if (continuation && ended && bytes.isEmpty()) continue;
        const int zero = bytes.indexOf('\0');
        if (zero >= 0) bytes.truncate(zero);
        *line = QString::fromUtf8(bytes);
        return true;
    }
}

QString saveTextLines(const QString& path, const QStringList& lines) {
    const std::string name = path.toStdString();
    const QFileInfo existing(path);
    const QFileDevice::Permissions anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // The permission bits count as well, because isWritable() can be true for a privileged user.
    if (existing.exists() && (!existing.isWritable() || !(existing.permissions() & anyWrite)))
        return QString::fromStdString(FileOpenError(name, true).toString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString::fromStdString(FileOpenError(name, true).toString());
    for (const QString& line : lines) {
        file.write(line.toUtf8());
        file.write("\n", 1);
    }
    // Until commit() succeeds, the old file stays in place.
    if (!file.commit())
        return QString::fromStdString(
            IOError("Can't write file\n" + name + "\n" + file.errorString().toStdString())
                .toString());
    return QString();
}
