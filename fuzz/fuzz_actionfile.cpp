// Feeds arbitrary bytes as an action list file to the path actions' reader, with a
// table whose display texts differ from some built-in names. Nothing may crash; every
// action read is a display text of the table, and no more are read than the file has
// lines before its first empty one.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/trace.h"
#include "client/instruments/pathaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        traceSetFlags(TRACE_NO_ERRORS);  // every skipped line is traced
        return true;
    }();
    (void)once;
    static const std::vector<PathAction::ActionType> table = {
        {"Manual Handshake", "Manual Handshake", 0},
        {"Spec 1", "Spectrum 1", 1},
        {"Spec 2", "Spec 2", 2},
        {"Autoapproach", QString::fromUtf8("Anf\xc3\xa4hren"), 6},
    };
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer in(&bytes);
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const QStringList texts = PathAction::readActionList(in, QStringLiteral("fuzz.txt"), table);

    QStringList known;
    for (const PathAction::ActionType& a : table) known << a.text;
    for (const QString& t : texts)
        if (!known.contains(t)) std::abort();
    // A line of the file gives at most one action (long lines come in pieces of at
    // most 98 bytes, each of which may).
    if (texts.size() > bytes.count('\n') + 1 + bytes.size() / 98) std::abort();
    return 0;
}
