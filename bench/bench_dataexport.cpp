// Filling a 20 MB test-sheet template with 100 fields (read, fill, write through a
// save file) beside copying the same file the same way: what the filling adds to
// the disc work an export cannot avoid. The goal is at most 3 times.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

#include "client/maintenance/testsheet.h"

namespace {

constexpr int kFields = 100;
constexpr int kStreams = 20;
constexpr int kStreamBytes = 1 << 20;

// A catalog with its form, 100 text fields and 20 streams of 1 MiB of image-like
// bytes, with a classic cross-reference table.
QByteArray makeTemplate() {
    // The position in this list fixes the object number, index plus one: catalog 1, form 2, fields
    // 3 to 102, streams 103 to 122. The references written below as literals and as 3 + i hold
    // only while the bodies are appended in this order.
    QList<QByteArray> bodies;
    QByteArray fields;
    for (int i = 0; i < kFields; ++i) fields += QByteArray::number(3 + i) + " 0 R ";
    bodies << "<< /Type /Catalog /AcroForm 2 0 R >>";
    bodies << "<< /Fields [" + fields + "] /DA (/Helv 10 Tf 0 g) >>";
    for (int i = 0; i < kFields; ++i)
        bodies << "<< /Type /Annot /Subtype /Widget /FT /Tx\n/T (Field" + QByteArray::number(i) +
                      ")\n/V ()\n/Rect [0 0 100 20]\n>>";
    // A fixed seed gives the same bytes on every run. The top byte is kept because the low bits of
    // such a generator repeat after short periods.
    unsigned seed = 12345;
    for (int s = 0; s < kStreams; ++s) {
        QByteArray data(kStreamBytes, '\0');
        for (char& c : data) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        bodies << "<< /Length " + QByteArray::number(kStreamBytes) + " >>\nstream\n" + data +
                      "\nendstream";
    }
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < bodies.size(); ++i) {
        // Taken before the object is appended, so the offset points at its "N 0 obj" line, as the
        // cross-reference table needs.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const int xref = out.size();
    // One more entry than there are objects, for the free entry 0: 122 objects give "0 123".
    out += "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    // An entry must be exactly 20 bytes, so the offset is padded to ten digits and a space stands
    // before the newline.
    for (int o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

struct Files {
    Files() {
        input = dir.filePath("sheet.pdf");
        output = dir.filePath("out.pdf");
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeTemplate()) <= 0) std::abort();
        // The parentheses in the values are also the delimiters of PDF strings, so the filling has
        // to cope with them.
        for (int i = 0; i < kFields; ++i)
            texts[QStringLiteral("Field%1").arg(i)] = QStringLiteral("value %1 (ok)").arg(i);
    }
    QTemporaryDir dir;
    QString input;
    QString output;
    QMap<QString, QString> texts;
};

// Built on the first call and shared by both benchmarks. They call it ahead of their timed loops,
// so making the template is not measured.
Files& files() {
    static Files f;
    return f;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return f.readAll();
}

// QSaveFile writes to a temporary file that replaces the target only at commit(), so a failed
// commit counts as a failed write.
void writeAll(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        std::abort();
}

void BM_CopyTemplate(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) writeAll(f.output, readAll(f.input));
    state.SetBytesProcessed(state.iterations() * QFile(f.input).size());
}
BENCHMARK(BM_CopyTemplate)->Unit(benchmark::kMillisecond);

void BM_FillTemplate(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        const testsheet::FillResult r = testsheet::fill(readAll(f.input), "sheet.pdf", f.texts);
        // A refused or partly filled sheet would make the timing meaningless, so it ends the
        // program.
        if (r.refused || r.fieldsFilled != kFields) std::abort();
        writeAll(f.output, r.document);
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.input).size());
}
BENCHMARK(BM_FillTemplate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
