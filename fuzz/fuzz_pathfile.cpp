// Feeds arbitrary bytes as a path description file to the path control's reader,
// which loading uses. The first byte picks the form the control holds before
// (none, a path, a grid or a nonsense count), the rest is the file. Nothing may
// crash; at most 200 points are kept, only "CoordX", "CoordY", "GridPointsX" and
// "GridPointsY" go out, points at indexes 0 to 199 and counts at index 0, each
// point exactly as kept, and the unit stays one of the four.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/trace.h"
#include "client/instruments/pathcontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        traceSetFlags(TRACE_NO_ERRORS);  // every skipped line is traced
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    const int modes[] = {0, 3, -1, -7};
    PathControl::Description d;
    d.pathMode = modes[data[0] & 3];
    d.points.resize(d.pathMode > 0 ? d.pathMode : 0);
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    QBuffer in(&bytes);
    if (!in.open(QIODevice::ReadOnly)) std::abort();

    struct Sent {
        QString name;
        int index, value;
    };
    std::vector<Sent> sent;
    PathControl::readDescription(in, QStringLiteral("fuzz.txt"), d,
                                 [&](const QString& name, int index, int value) {
                                     sent.push_back({name, index, value});
                                 });

    if (d.points.size() > static_cast<size_t>(PathControl::kMaxPoints)) std::abort();
    if (d.pathMode > PathControl::kMaxPoints || d.pathMode < -7) std::abort();
    if (PathControl::UnitToStr(d.unitFactor).isEmpty()) std::abort();
    for (const Sent& s : sent) {
        if (s.name == QLatin1String("CoordX") || s.name == QLatin1String("CoordY")) {
            if (s.index < 0 || s.index >= PathControl::kMaxPoints) std::abort();
            if (static_cast<size_t>(s.index) >= d.points.size()) std::abort();
        } else if (s.name == QLatin1String("GridPointsX") ||
                   s.name == QLatin1String("GridPointsY")) {
            if (s.index != 0) std::abort();
        } else {
            std::abort();
        }
    }
    // In the path form every point went out once, in order, as it is kept.
    if (d.pathMode > 0) {
        if (sent.size() != 2 * d.points.size() ||
            static_cast<size_t>(d.pathMode) != d.points.size())
            std::abort();
        for (size_t i = 0; i < d.points.size(); ++i)
            if (sent[2 * i].value != d.points[i].x || sent[2 * i + 1].value != d.points[i].y ||
                sent[2 * i].index != static_cast<int>(i))
                std::abort();
    }
    return 0;
}
