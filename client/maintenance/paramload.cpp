#include "client/maintenance/paramload.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <limits>

#include "base/trace.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

struct NameAddress {
    const char* name;
    int address;
};

const NameAddress kBasic[] = {{"poslooprange", 1364},
                              {"speedgain", 1355},
                              {"adaptsetpctrl", 1356},
                              {"actoroffset", 1357},
                              {"actorgain", 1358},
                              {"maxampl", 1359},
                              {"sensordir", 1361},
                              {"period", 1363},
                              {"amplctrlavg", 1348},
                              {"targetctrlavg", 1349},
                              {"amplctrlsensitivity", 1343},
                              {"targetctrlsensitivity", 1344},
                              {"slowspeed", 1341},
                              {"actordir", 1338},
                              {"transfertype", 1337},
                              {"positionmin", 1369},
                              {"positionmax", 1370},
                              {"transfergain", 1319},
                              {"singlecircle", 1305},
                              {"maxfrequ", 1301},
                              {"rotary", 1106},
                              {"humpenable", 1104},
                              {"frequ", 1025},
                              {"sensorunit", 1053},
                              {"sensoravg", 1368},
                              {"amplctrl", 1354},
                              {"targetrange", 1365},
                              {"targettime", 1099},
                              {"refoffset", 1339},
                              {"sensorres", 1383},
                              {"poslooptime", 1399},
                              {"humpsensitivity", 1396},
                              {"humpstepsmin", 1397},
                              {"humptime", 1398}};

const NameAddress kExtended[] = {{"type", 12339},      {"maxampl", 1359},   {"maxfrequ", 12296},
                                 {"sensordir", 12299}, {"actordir", 12635}, {"sensitivity", 12302}};

constexpr int kNameAddresses[] = {12291, 12292, 12293, 12294, 12295};
constexpr int kNameWords = 5;

template <size_t N>
int lookUp(const NameAddress (&table)[N], const QString& name) {
    const QString lower = name.toLower();
    for (const NameAddress& e : table)
        if (lower == QLatin1String(e.name)) return e.address;
    return -1;
}

// The text lines of a file, without their line ends.
QStringList textLines(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

// One used line of a parameter file.
struct ApsLine {
    int line;
    QString name;  // lower case
    QString valueText;
    bool isInt;
    int value;
};

// The used lines; lines without a name and a blank, and values that are no integer,
// are reported (the latter stay in the list, the name rule may still use the text).
QVector<ApsLine> readAps(const QByteArray& bytes, const QString& fileName, FileProblems* problems) {
    QVector<ApsLine> out;
    const QStringList lines = textLines(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (l.isEmpty()) continue;
        const int blank = l.indexOf(QLatin1Char(' '));
        if (blank < 1) {
            problems->push_back({fileName, i + 1, QStringLiteral("no name and value, skipped")});
            continue;
        }
        ApsLine a{i + 1, l.left(blank).toLower(), l.mid(blank + 1), false, 0};
        a.value = a.valueText.toInt(&a.isInt, 10);
        if (!a.isInt)
            problems->push_back(
                {fileName, i + 1, QStringLiteral("value is not an integer, skipped")});
        out.push_back(a);
    }
    return out;
}

bool fits32(double v) {
    return std::isfinite(v) && v >= std::numeric_limits<int32_t>::min() &&
           v <= std::numeric_limits<int32_t>::max();
}

// A table of up to 257 integers from line *at on; empty lines are skipped, the first
// other line that is no integer ends it and is consumed.
QVector<int> readTable(const QStringList& lines, int* at) {
    QVector<int> values;
    while (values.size() < ParamLoad::kTablePoints && *at < lines.size()) {
        const QString& l = lines[(*at)++];
        if (l.isEmpty()) continue;
        bool ok = false;
        const int v = l.toInt(&ok, 10);
        if (!ok) break;
        values.push_back(v);
    }
    return values;
}

void trace(const FileProblems& problems) {
    for (const FileProblem& p : problems)
        traceError(false, "Parameter file %s", p.text().toUtf8().constData());
}

}  // namespace

ParamLoad::ParamLoad(QString caption, QWidget* parentIn, int paramIndexIn, int lutIn)
    : Control(parentIn, QString()), paramIndex(paramIndexIn), lut(lutIn), parent(parentIn) {
    widget = new QWidget(parentIn);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 5, -1);
    button = new QPushButton(caption, widget);
    button->setDefault(false);
    button->setAutoDefault(false);
    button->setToolTip(tr("Load parameters from file"));
    label = new QLabel(QStringLiteral("Load: none"), widget);
    grid->addWidget(button, 0, 0);
    grid->addWidget(label, 0, 1);
    grid->setColumnStretch(1, 100);
    if (lut == 0)
        connect(button, &QPushButton::clicked, this, &ParamLoad::Load);
    else
        connect(button, &QPushButton::clicked, this, &ParamLoad::LoadLUT);
}

int ParamLoad::GetAdrByName(const QString& name) {
    return lookUp(kBasic, name);
}

int ParamLoad::GetExtAdrByName(const QString& name) {
    return lookUp(kExtended, name);
}

bool ParamLoad::packText(const QString& text, int count, QVector<int>* words) {
    if (text.size() > 4 * count) return false;
    QByteArray utf8;
    // Whole characters only: a cut inside one would send half a character.
    for (int i = 0; i < text.size();) {
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray c = text.mid(i, len).toUtf8();
        if (utf8.size() + c.size() > 4 * count) break;
        utf8 += c;
        i += len;
    }
    utf8 = utf8.leftJustified(4 * count, ' ');
    words->clear();
    for (int w = 0; w < count; ++w) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(utf8[4 * w + k]);
        words->push_back(static_cast<int>(v));
    }
    return true;
}

ParamLoad::Plan ParamLoad::planParameters(const QByteArray& bytes, const QString& fileName,
                                          int index) {
    Plan plan;
    for (const ApsLine& a : readAps(bytes, fileName, &plan.problems)) {
        const int address = GetAdrByName(a.name);
        if (address > 0 && a.isInt) plan.sends.push_back({Send::Value, address, index, a.value});
    }
    return plan;
}

ParamLoad::Plan ParamLoad::planTable(const QByteArray& bytes, const QString& fileName, bool aps,
                                     int index) {
    Plan plan;
    const int tableAddress = kTableAddress + index;
    const auto refuse = [&](int line, const QString& reason) {
        plan.sends.clear();
        plan.refused = true;
        plan.unsent.push_back({fileName, line, reason});
        return plan;
    };
    QVector<int> words;

    if (!aps) {
        const QStringList lines = textLines(bytes);
        int at = 0;
        const QString ident = lines.value(at++);
        if (!ident.isEmpty()) {
            const int blank = ident.indexOf(QLatin1Char(' '));
            if (blank < 1 || ident.left(blank) != QLatin1String("serial"))
                return refuse(1, QStringLiteral("no \"serial\" identification line"));
            if (packText(ident.mid(blank + 1), kNameWords, &words))
                for (int w = 0; w < kNameWords; ++w)
                    plan.sends.push_back({Send::Word, w, index, words[w]});
        }
        const QString version = lines.value(at++);
        if (!version.isEmpty()) {
            const int blank = version.indexOf(QLatin1Char(' '));
            if (blank < 1 || version.left(blank) != QLatin1String("ver"))
                return refuse(2, QStringLiteral("no \"ver\" version line"));
        }
        // A short table would take the separator for a value and shift the other.
        const QVector<int> a = readTable(lines, &at);
        if (a.size() < kTablePoints)
            return refuse(std::min(at, static_cast<int>(lines.size())),
                          QStringLiteral("first table holds %1 values, %2 needed")
                              .arg(a.size())
                              .arg(kTablePoints));
        ++at;  // the separator
        const QVector<int> b = readTable(lines, &at);
        if (b.size() < kTablePoints)
            return refuse(std::min(at, static_cast<int>(lines.size())),
                          QStringLiteral("second table holds %1 values, %2 needed")
                              .arg(b.size())
                              .arg(kTablePoints));
        for (int i = 0; i < kTablePoints; ++i)
            plan.sends.push_back(
                {Send::Value, tableAddress, i, static_cast<int>((qint64(a[i]) + b[i]) / 2)});
        plan.sends.push_back({Send::Value, kTableCommit, index, 1});
        return plan;
    }

    const QVector<ApsLine> lines = readAps(bytes, fileName, &plan.problems);
    bool haveOffset = false;
    bool haveGain = false;
    double offset = 0;
    double gain = 0;
    double scale = 1.0;
    bool haveVersion = false;
    int version = 0;
    for (const ApsLine& a : lines) {
        if (a.name == QLatin1String("apsversion")) {
            haveVersion = a.isInt;
            if (a.isInt) version = a.value;
        }
        if (!a.isInt) continue;
        if (GetAdrByName(a.name) == GetAdrByName(QStringLiteral("refoffset"))) {
            haveOffset = true;
            offset = a.value;
        } else if (GetAdrByName(a.name) == GetAdrByName(QStringLiteral("transfergain"))) {
            haveGain = true;
            gain = a.value;
        }
        if (a.name == QLatin1String("sensorunit"))
            scale = a.value == 20 ? 1000.0 : 1.0;
        else if (a.name == QLatin1String("type"))
            scale = a.value == 1 ? 1000.0 : 1.0;
    }

    // The identification words carry the file's name.
    if (packText(QFileInfo(fileName).fileName(), kNameWords, &words))
        for (int w = 0; w < kNameWords; ++w) plan.sends.push_back({Send::Word, w, index, words[w]});

    if (haveOffset && haveGain) {
        offset *= scale;
        gain *= scale;
        const double slope = gain / 1000000.0 / 16.777216;
        QVector<Send> table;
        for (int i = 0; i < kTablePoints; ++i) {
            const double v = std::trunc(i * 65536.0 * slope + offset);
            if (!fits32(v)) {
                plan.unsent.push_back(
                    {fileName, 0,
                     QStringLiteral("table point %1 (%2) leaves 32 bits, the table is not sent")
                         .arg(i)
                         .arg(v, 0, 'g', 12)});
                table.clear();
                break;
            }
            table.push_back({Send::Value, tableAddress, i, static_cast<int>(v)});
        }
        if (!table.isEmpty()) {
            plan.sends += table;
            plan.sends.push_back({Send::Value, kTableCommit, index, 1});
        }
    }

    if (!haveVersion || version <= 1) return plan;
    for (const ApsLine& a : lines) {
        if (a.name == QLatin1String("name")) {
            if (packText(a.valueText, kNameWords, &words))
                for (int w = 0; w < kNameWords; ++w)
                    plan.sends.push_back({Send::Value, kNameAddresses[w], index, words[w]});
        } else if (!a.isInt) {
            continue;
        } else if (a.name == QLatin1String("transfergain")) {
            plan.sends.push_back(
                {Send::Value, 1429, index, static_cast<int>(std::trunc(a.value / 16.777216))});
        } else if (a.name == QLatin1String("refoffset")) {
            plan.sends.push_back({Send::Value, 1428, index, a.value});
        } else if (a.name == QLatin1String("maxfrequ")) {
            const double v = a.value * 1000.0;
            if (fits32(v))
                plan.sends.push_back({Send::Value, 12296, index, static_cast<int>(v)});
            else
                plan.unsent.push_back(
                    {fileName, a.line,
                     QStringLiteral("maxfrequ %1 times 1000 leaves 32 bits, not sent")
                         .arg(a.value)});
        } else if (a.name == QLatin1String("sensitivity")) {
            plan.sends.push_back({Send::Value, 12302, index, a.value});
        }
        const int ext = a.isInt ? GetExtAdrByName(a.name) : -1;
        if (ext > 0 && ext != 12296) plan.sends.push_back({Send::Value, ext, index, a.value});
    }
    return plan;
}

bool ParamLoad::chooseAndRead(const QString& filter, QString* path, QByteArray* bytes,
                              QString* selectedFilter) {
    SubstitutableWidget::moveDisplaysOnTop(false);
    *path = qth_getOpenFileName(widget, tr("Open File"), QString(), filter, selectedFilter);
    SubstitutableWidget::moveDisplaysOnTop(true);
    if (path->isEmpty()) return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        qth_critical(widget, tr("Error"), tr("File is empty"));
        return false;
    }
    *bytes = file.readAll();
    return true;
}

void ParamLoad::run(const Plan& plan) {
    trace(plan.problems);
    trace(plan.unsent);
    for (const Send& s : plan.sends) {
        if (s.kind == Send::Word)
            sendWord(s.address, s.value);
        else
            emit send(true, s.address, s.index, s.value);
    }
}

void ParamLoad::sendWord(int number, int word) {
    if (number < 0 || number > 9) return;
    setSlot(QStringLiteral("Address%1").arg(number), paramIndex, &word, 1);
}

void ParamLoad::Load() {
    QString path;
    QByteArray bytes;
    if (!chooseAndRead(tr("APS files (*.aps);;All files (*)"), &path, &bytes, nullptr)) return;
    const QString name = QFileInfo(path).fileName();
    run(planParameters(bytes, name, paramIndex));
    label->setText(QStringLiteral("Load:") + name);
}

void ParamLoad::LoadLUT() {
    label->setText(QStringLiteral("Load: none"));
    QString path;
    QByteArray bytes;
    QString filter;
    if (!chooseAndRead(tr("LUT files (*.lut);;APS files (*.aps)"), &path, &bytes, &filter)) return;
    const QString name = QFileInfo(path).fileName();
    const Plan plan =
        planTable(bytes, name, filter == QLatin1String("APS files (*.aps)"), paramIndex);
    run(plan);
    if (!plan.refused) label->setText(QStringLiteral("Load:") + name);
    // Whatever was left unsent is told: the file as a whole, a table or a value.
    QStringList unsent;
    for (const FileProblem& p : plan.unsent) unsent << p.text();
    if (!unsent.isEmpty()) qth_critical(widget, tr("Error"), unsent.join(QLatin1Char('\n')));
}
