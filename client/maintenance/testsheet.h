#pragma once
// Fills the form fields of a test-sheet template, a PDF with a classic
// cross-reference table. A field is the object whose /T names a key: its /V gets
// the key's text as a PDF string and its /AS, where it has one, the text as a PDF
// name, so no text ever becomes PDF syntax; the table is written anew for the moved
// objects. The form is marked so that viewers draw the new values. A pure function
// of its input, any thread.

#include <QByteArray>
#include <QMap>
#include <QString>

#include "client/maintenance/fileproblem.h"

namespace testsheet {

struct FillResult {
    QByteArray document;  // the filled sheet; empty when the template was refused
    bool refused = false;
    bool marked = false;  // the form asks viewers to draw the field values
    int fieldsFilled = 0;
    FileProblems problems;  // why it was refused
};

// texts maps field names to their texts; fileName only names the template in problems.
FillResult fill(const QByteArray& pdf, const QString& fileName,
                const QMap<QString, QString>& texts);

// A text as a PDF string: a literal string with escapes when it is ASCII, else
// UTF-16BE with its byte-order mark as a hex string.
QByteArray pdfString(const QString& text);
// A text as a PDF name ("/" and the UTF-8 bytes, escaped as #xx outside the
// regular characters).
QByteArray pdfName(const QString& text);

}  // namespace testsheet
