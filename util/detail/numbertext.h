#pragma once
// The text forms the number edits share: a physical number shown with an SI
// prefix and a unit ("12.5 kHz", "01:02:05 h" for seconds), and the reading of
// a typed number with an optional prefix and a complete or shortened unit.

#include <QString>

namespace numbertext {

// "%1 %2%3": the number with digits significant digits, the printable prefix
// and the unit; for the unit "s" and 60 s or more, "hh:mm:ss h".
QString format(double number, char prefix, int digits, const QString& unit);

struct Reading {
    double number = 0;       // in base units
    bool valid = false;      // the text is a number
    bool incomplete = true;  // the unit was shortened or missing
    bool timeEntry = false;  // "h:m:s h"; no prefix applies
    char prefix = ' ';       // the prefix applied (not for a time entry)
};

// Reads text for unit; a number that carries neither prefix nor unit takes
// defaultPrefix.
Reading parse(const QString& text, const QString& unit, char defaultPrefix);

}  // namespace numbertext
