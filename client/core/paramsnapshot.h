#pragma once
// The parameter snapshot: the fixed table of instrument settings that a snapshot
// records beside the data files, the text built from the controls' current values
// by that table, and the copy of that text a snapshot manager saves on its
// background thread. The table is read-only; building the text runs on the GUI
// thread, which owns the label and caption look-ups it is given.

#include <QString>
#include <cstdint>
#include <functional>

#include "client/controls/values.h"
#include "display/framework/snapshotprovider.h"

struct ParamSnapshotEntry {
    int32_t address;  // negative in the row that ends the table
    int32_t index;
    // The raw value is divided by it; 1 shows the raw integer, 0 the control's
    // own text.
    double divisor;
    const char* unit;  // may be null
    const char* label;
    uint32_t flags;
    const char* captions;  // enumeration list, or null
};

// Layout bits of ParamSnapshotEntry::flags.
enum ParamSnapshotFlag : uint32_t {
    psBlankAfter = 0x20,
    psJoin = 0x40,  // continues the line before, without a label of its own
    psEightDigits = 0x80,
};

// The recurring caption lists.
extern const char psUnitList[];
extern const char psTimeConstantList[];
extern const char psOnOffList[];
// Stand for the texts of the display strings "SignalNames" and "TriggerNames".
extern const char psSignalsList[];
extern const char psTriggersList[];

// 115 entries, then the row with address -1.
extern const ParamSnapshotEntry psEntryTab[];

// The snapshot lines of every table entry that values holds, in table order.
// label gives the text shown for a label (its alias); captions gives the
// enumeration list to use for a table list (the switched lists resolved).
QString paramSnapshotLines(const IdValueMap& values,
                           const std::function<QString(const QString&)>& label,
                           const std::function<QString(const QString&)>& captions);

// The parameter text of one snapshot, handed to the snapshot manager's thread.
class ParamSnBuffer : public SnapshotBuffer {
public:
    explicit ParamSnBuffer(QString text) : text(std::move(text)) {}
    ~ParamSnBuffer() override;

    QString text;
};

// "name:address[:index[:condition]]", one element of a display plug-in's request
// for parameter lines. Address and index are C integers ("0x" hexadecimal, a
// leading "0" octal); a missing index is 0. False for fewer than two parts or an
// address or index that is no number.
struct PluginParamLine {
    QString name;
    int address = 0;
    int index = 0;
    QString condition;
};
bool parsePluginParamLine(const QString& element, PluginParamLine* line);
