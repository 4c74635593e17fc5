// Feeds arbitrary bytes to the file readers of the maintenance tools, the ones the
// controls use. The first byte picks the reader (parameter file in parameter and in
// table mode, lookup-table file, script, LUT file of a small layout, test-sheet
// template), the rest is the file. Nothing may crash; a refusal sends nothing and
// names the file; a table goes out whole or not at all; every LUT read has the
// layout's size; a filled sheet can be filled again.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/maintenance/dbgparser.h"
#include "client/maintenance/lutfile.h"
#include "client/maintenance/paramload.h"
#include "client/maintenance/testsheet.h"

namespace {

const QString kFile = QStringLiteral("fuzz.in");

void check(bool ok) {
    if (!ok) std::abort();
}

void checkProblems(const FileProblems& problems) {
    for (const FileProblem& p : problems) check(p.file == kFile && p.line >= 0);
}

void checkPlan(const ParamLoad::Plan& plan, bool table) {
    checkProblems(plan.problems);
    checkProblems(plan.unsent);
    if (plan.refused) check(plan.sends.isEmpty() && !plan.unsent.isEmpty());
    int points = 0;
    for (const ParamLoad::Send& s : plan.sends) {
        if (s.kind == ParamLoad::Send::Word) {
            check(table && s.address >= 0 && s.address < 5 && s.index == 2);
            continue;
        }
        if (s.address == ParamLoad::kTableAddress + 2) {
            check(table && s.index == points++);
            continue;
        }
        check(s.index == 2 && s.address > 0);
    }
    check(points == 0 || points == ParamLoad::kTablePoints);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    switch (data[0] % 6) {
        case 0:
            checkPlan(ParamLoad::planParameters(bytes, kFile, 2), false);
            break;
        case 1:
            checkPlan(ParamLoad::planTable(bytes, kFile, true, 2), true);
            break;
        case 2:
            checkPlan(ParamLoad::planTable(bytes, kFile, false, 2), true);
            break;
        case 3: {
            const DbgParser::Script s = DbgParser::readScript(bytes, kFile);
            checkProblems(s.problems);
            check(s.lines.size() <= bytes.count('\n') + 1);
            for (const DbgParser::ScriptLine& l : s.lines)
                check(l.tooLong == (l.text.size() > DbgParser::kMaxLine));
            break;
        }
        case 4: {
            LutFile::Layout layout;
            layout.lutSize = 3;
            layout.scale = 0.5;
            layout.names = {QStringLiteral("A"), QStringLiteral("B")};
            const LutFile::ReadResult r = LutFile::readLutFile(bytes, kFile, layout);
            checkProblems(r.problems);
            check(r.message.isEmpty() != r.data.isEmpty());
            if (r.message.isEmpty()) {
                check(r.data.size() == 2);
                for (const QVector<int>& lut : r.data) check(lut.size() == 3);
                // What a file gave is written again as acknowledged; a refusal names its reason.
                QString problem;
                const QVector<QVector<bool>> acknowledged(2, QVector<bool>(3, true));
                check(!LutFile::writeLutFile(layout, r.data, acknowledged, &problem).isEmpty() ||
                      !problem.isEmpty());
            }
            break;
        }
        default: {
            const QMap<QString, QString> texts = {{QStringLiteral("A"), QStringLiteral(") /AS (")},
                                                  {QStringLiteral("Gain"), QStringLiteral("12.5")},
                                                  {QStringLiteral("Box"), QStringLiteral("Yes")}};
            const testsheet::FillResult r = testsheet::fill(bytes, kFile, texts);
            checkProblems(r.problems);
            check(r.refused == r.document.isEmpty());
            check(r.refused == !r.problems.isEmpty());
            if (!r.refused) {
                const testsheet::FillResult again = testsheet::fill(r.document, kFile, texts);
                check(!again.refused && again.fieldsFilled == r.fieldsFilled);
            }
            break;
        }
    }
    return 0;
}
