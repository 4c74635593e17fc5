#pragma once
// What a maintenance tool's file reader found wrong with a file: which file, which
// line (1-based; 0 when the fault belongs to the file as a whole) and why, so that
// a box, the trace log and a test all name the same place.

#include <QList>
#include <QString>

struct FileProblem {
    QString file;
    int line = 0;
    QString reason;

    // "<file>, line <n>: <reason>", or "<file>: <reason>" for line 0.
    QString text() const {
        if (line <= 0) return file + QStringLiteral(": ") + reason;
        return file + QStringLiteral(", line ") + QString::number(line) + QStringLiteral(": ") +
               reason;
    }
};

using FileProblems = QList<FileProblem>;
