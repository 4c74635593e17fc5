#pragma once
// The plain text files of the path and action list controls: a reader that hands
// out lines the way both controls take them, and a writer that replaces a file
// through QSaveFile, so that a failed save leaves the old file whole. Neither
// keeps state beyond one file; any thread, one object per thread.

#include <QString>
#include <QStringList>

class QIODevice;

class TextLineReader {
public:
    // Pieces longer than this many bytes come out as several lines.
    static constexpr int kMaxBytes = 98;

    explicit TextLineReader(QIODevice& in) : in(in) {}

    // The next line, decoded as UTF-8 up to its first zero byte, without its line
    // feed and a carriage return before it. A long line comes in pieces of at most
    // kMaxBytes bytes; a piece holding nothing but the line end of a long line is
    // part of that line and not a line of its own. False at the end of the input.
    bool next(QString* line);
    // The file's line number (from 1) of the line last read.
    int lineNumber() const { return number; }
    bool atEnd() const;

private:
    QIODevice& in;
    int number = 0;
    bool midLine = false;  // the last piece ended without a line feed
};

// Writes each line followed by a line feed, as UTF-8, in place of the file at path.
// An existing file that is read-only, even to a user who could write it anyway, is
// left alone. Empty on success, else the error text for the user.
QString saveTextLines(const QString& path, const QStringList& lines);
