/*
 * Turns each call that reaches a plug-in into one line of text, "name: operation value", in a
 * string list. Recorders given the same list write into it in the true order of the calls; one
 * without a list writes into its own. A call of setData leaves a Block as well, so a test can look
 * at the samples and not just at their count. allSetters pairs each call with the text expected
 * for it, so a test can drive a forwarding plug-in row by row and compare the log.
 */
#pragma once
// Test plug-ins: Recorder writes every call that reaches it into a log, so a
// test sees what a plug-in passed on and in which order.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <ostream>
#include <vector>

#include "display/framework/gplugin.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class Recorder : public GPlugin {
public:
    // A log passed in is borrowed and has to outlive the recorder. Inside the initializer "log"
    // means the parameter; only the address of ownLog is taken, as that member is constructed
    // later.
    explicit Recorder(QStringList* log = nullptr, QString name = QStringLiteral("rec"),
                      const PluginDescriptor* type = nullptr)
        : GPlugin(nullptr, std::move(name), type), log(log ? log : &ownLog) {}

    // One setData call. data is the caller's pointer, good for comparing addresses; words is a
    // copy taken during the call, so it still holds the samples after the caller has reused its
    // buffer.
    struct Block {
        const int* data;
        int count;
        int index;
        std::vector<int> words;
    };

    void setOption(QString key, QString value) override { note("option " + key + "=" + value); }
    void init() override { note("init"); }
// The operation's name becomes the text, and the cast turns enums and bools into numbers:
// setFixXY(true) is logged as "setFixXY 1".
#define RECORD(op, type)                                          \
    void op(type v) override {                                    \
        note(QStringLiteral(#op " %1").arg(static_cast<int>(v))); \
    }
    RECORD(setDataOrder, GPlugin::DataOrder)
    RECORD(setDataEncoding, GPlugin::DataEncoding)
    RECORD(setDataBinning, int)
    RECORD(setDataRangeX, int)
    RECORD(setDataRangeY, int)
    RECORD(setDataRangeZ, int)
    RECORD(setDataOffsetX, int)
    RECORD(setDataOffsetY, int)
    RECORD(setDataOffsetZ, int)
    RECORD(setDataOffsetVal, int)
    RECORD(setDataPhysX, int)
    RECORD(setDataPhysY, int)
    RECORD(setDataPhysZ, int)
    RECORD(setDataPhysVal, int)
    RECORD(setDataPhysValNumerator, int)
    RECORD(setDataTrigger, GPlugin::DataTrigger)
    RECORD(setDataRotation, int)
    RECORD(setDataUnitX, int)
    RECORD(setDataUnitZ, int)
    RECORD(setDataUnitVal, int)
    RECORD(setFixXY, bool)
    RECORD(setDataScanSpeed, int)
#undef RECORD
    void setData(const int* data, int count, int index) override {
        note(QStringLiteral("setData %1@%2").arg(count).arg(index));
        // With count 3 and wordsPerPoint 2, six words are copied. A count of zero or below copies
        // none, so data is not read then.
        const int words = count > 0 ? count * wordsPerPoint : 0;
        blocks.push_back({data, count, index, std::vector<int>(data, data + words)});
    }
    // Only the text is kept; no Block is added, so blocks holds setData calls alone.
    void setDataOdd(const int*, int bytes, int index) override {
        note(QStringLiteral("setDataOdd %1@%2").arg(bytes).arg(index));
    }

    void note(const QString& s) {
        log->append(name + ": " + s);
    }

    QStringList* log;
    QStringList ownLog;
    // Words kept per counted point: the channels of an Int32xn stream.
    int wordsPerPoint = 1;
    std::vector<Block> blocks;
};

// Every forwarding operation of the base, called with one value, and the line
// a Recorder downstream writes for it.
struct SetterCase {
    // Without the "name: " that note() puts in front; a comparison with the log has to add it.
    const char* line;
    void (*call)(GPlugin* p);
};

// No two setters share a value, so a call forwarded to the wrong neighbour cannot pass for the
// right one. Values given in hex appear in decimal in the log: 0x27F is 639.
inline std::vector<SetterCase> allSetters() {
    return {
        {"setDataOrder 3", [](GPlugin* p) { p->setDataOrder(GPlugin::ForFor); }},
        {"setDataEncoding 6", [](GPlugin* p) { p->setDataEncoding(GPlugin::Int48Raxi); }},
        {"setDataBinning 592137", [](GPlugin* p) { p->setDataBinning(592137); }},
        {"setDataRangeX 1234567", [](GPlugin* p) { p->setDataRangeX(1234567); }},
        {"setDataRangeY 11", [](GPlugin* p) { p->setDataRangeY(11); }},
        {"setDataRangeZ 12", [](GPlugin* p) { p->setDataRangeZ(12); }},
        {"setDataOffsetX -100000", [](GPlugin* p) { p->setDataOffsetX(-100000); }},
        {"setDataOffsetY 14", [](GPlugin* p) { p->setDataOffsetY(14); }},
        {"setDataOffsetZ 15", [](GPlugin* p) { p->setDataOffsetZ(15); }},
        {"setDataOffsetVal -1000", [](GPlugin* p) { p->setDataOffsetVal(-1000); }},
        {"setDataPhysX 17", [](GPlugin* p) { p->setDataPhysX(17); }},
        {"setDataPhysY 18", [](GPlugin* p) { p->setDataPhysY(18); }},
        {"setDataPhysZ 19", [](GPlugin* p) { p->setDataPhysZ(19); }},
        {"setDataPhysVal 1000000", [](GPlugin* p) { p->setDataPhysVal(1000000); }},
        {"setDataPhysValNumerator 21", [](GPlugin* p) { p->setDataPhysValNumerator(21); }},
        {"setDataTrigger 9", [](GPlugin* p) { p->setDataTrigger(GPlugin::Step); }},
        {"setDataRotation 23", [](GPlugin* p) { p->setDataRotation(23); }},
        {"setDataUnitX 639", [](GPlugin* p) { p->setDataUnitX(0x27F); }},
        {"setDataUnitZ 385", [](GPlugin* p) { p->setDataUnitZ(0x181); }},
        {"setDataUnitVal 897", [](GPlugin* p) { p->setDataUnitVal(0x381); }},
        {"setFixXY 1", [](GPlugin* p) { p->setFixXY(true); }},
        {"setDataScanSpeed 27", [](GPlugin* p) { p->setDataScanSpeed(27); }},
        {"init", [](GPlugin* p) { p->init(); }},
    };
}
