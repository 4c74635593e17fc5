#pragma once
// A DataGroup is one data-group definition of a product file (.qdx) as
// the GUI programs read it: number, names, trigger, algorithm, condition and
// the flags found in its format, property and descriptor word lists. The
// client core reads the groups once at start-up into a map by number and hands
// it on; a plain value type used on the GUI thread.

#include <QMap>
#include <QString>

#include "util/marloutil_export.h"

class DocNode;

class MARLOUTIL_EXPORT DataGroup {
public:
    // One data group, and one channel of it or -1 for all its channels.
    struct FragDGroupId {
        int dGroup;
        int channelNo;
    };

    // A group read from an element without attributes; QMap needs it for
    // lookups of missing keys.
    DataGroup();
    // Reads one group element; missing or unreadable attributes give their
    // defaults, reading never fails.
    DataGroup(const DocNode* node, int sequence);

    // Every child of groups with a name, an id >= 0 and a trigger >= 0 is
    // entered under its id, replacing an earlier group of that id.
    static void parseDataGroups(const DocNode* groups, QMap<int, DataGroup>& map);
    // The groups of map keyed by their position in the product file.
    // The pointers stay valid while map is neither changed nor destroyed.
    static QMap<int, const DataGroup*> sortGroupsBySequence(const QMap<int, DataGroup>& map);

    QString shownName;
    QString shownAbbrev;
    QString name;
    QString abbrev;
    int id;
    int trigger;
    int algorithm;
    int sequence;
    bool ascii;
    bool bin;
    bool storeFrame;
    bool storeContinous;
    bool storeLocal;
    bool storeRetrigger;
    bool storeGroup;
    bool showChannels;
    bool showSource;
    bool showAverage;
    bool showSampleTime;
    bool showStream;
    bool hidePage;
    bool descrNumber;
    bool descrName;
    bool descrSignal;
    bool descrGroup;
    bool suppressed;
    QString condition;
};
