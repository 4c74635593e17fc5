#pragma once
// An EnumMap turns a definition text such as "Off:On:Auto=0x10:Next" into a
// two-way map between integer values and captions and keeps the order of
// definition, so that a choice list can be filled from it and a device value
// translated to the position of its entry and back. A plain value type.

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "util/marloutil_export.h"

class MARLOUTIL_EXPORT EnumMap {
public:
    explicit EnumMap(const QString& definition);

    // Entries are separated by ':'; each is a caption, optionally followed by
    // '=' and a value ("0x" hexadecimal, leading "0" octal, else decimal;
    // unreadable counts as 0). A caption without value takes the previous
    // value plus one, the first one 0.
    void setEntries(const QString& definition);
    void append(int value, const QString& caption);

    QString getCaption(int value) const;         // null when unknown
    int getValue(const QString& caption) const;  // -1 when unknown
    int getValueByPos(int pos) const;            // -1 outside the entries
    int getPosByValue(int value) const;          // first position, or -1
    // The index-th value in ascending order; -1 outside the entries.
    int getValueByOrder(int index) const;
    QStringList getCaptions() const;
    // True when there are entries, all values are distinct and not negative
    // and all captions are distinct and not empty.
    bool getValid() const;

    // "?" when the value is unknown or its caption is empty.
    static QString extractCaption(const QString& definition, int value);

    QMap<QString, int> captionToValue;
    QMap<int, QString> valueToCaption;
    std::vector<int> order;
};
