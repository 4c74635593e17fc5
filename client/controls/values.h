#pragma once
// The values that profiles and parameter snapshots keep of the controls: one entry
// per server parameter (address and index), holding the value the server last
// acknowledged, the text the control shows for it and whether it was on screen.

#include <QMap>
#include <QString>
#include <QtGlobal>

// The suite's name for a signed 32-bit value in signal and slot signatures.
typedef qint32 Int32;

struct IndexedAddr {
    int address = 0;
    int index = 0;

    IndexedAddr() = default;
    IndexedAddr(int a, int i) : address(a), index(i) {}
    bool operator<(const IndexedAddr& o) const {
        return address != o.address ? address < o.address : index < o.index;
    }
    bool operator==(const IndexedAddr& o) const { return address == o.address && index == o.index; }
};

struct DVal {
    int value = 0;
    QString text;
    bool visible = false;

    DVal() = default;
    DVal(int v, const QString& t, bool vis) : value(v), text(t), visible(vis) {}
};

typedef QMap<IndexedAddr, DVal> IdValueMap;
