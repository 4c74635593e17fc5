#include "client/maintenance/lutfile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStringList>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/algo.h"
#include "base/telegram.h"
#include "client/controls/images/fileopen.xpm"
#include "client/maintenance/images/disk.xpm"
#include "util/qthelpers.h"

namespace {

const QString kLutPrefix = QStringLiteral("Lut");

// The number after key in line, up to the next blank (or the end); 0 when it is
// missing or no positive decimal integer.
int countAfter(const QString& line, const QString& key) {
    const int at = line.indexOf(key);
    if (at < 0) return 0;
    int from = at + key.size();
    while (from < line.size() && line[from].isSpace()) ++from;
    int to = line.indexOf(QLatin1Char(' '), from);
    if (to < 0) to = line.size();
    bool ok = false;
    const int v = line.mid(from, to - from).trimmed().toInt(&ok, 10);
    return ok && v > 0 ? v : 0;
}

}  // namespace

LutFile::ReadResult LutFile::readLutFile(const QByteArray& bytes, const QString& fileName,
                                         const Layout& layout) {
    ReadResult r;
    const auto refuse = [&](const QString& message, int line, const QString& reason) {
        r.data.clear();
        r.message = message;
        r.problems.push_back({fileName, line, reason});
        return r;
    };
    // Whole lines: a long name line is one line, not several.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);

    const QString invalid = QStringLiteral("No valid LUT file");
    const QString second = QString::fromLatin1(lines.value(1));
    if (lines.size() < 2 || !second.startsWith(QLatin1String("LUT file")))
        return refuse(invalid, 2, QStringLiteral("no line that begins with \"LUT file\""));
    const int count = countAfter(second, QStringLiteral("count="));
    const int size = countAfter(second, QStringLiteral("size="));
    if (count <= 0 || size <= 0)
        return refuse(invalid, 2, QStringLiteral("no positive count= and size="));
    if (count != layout.names.size() || size != layout.lutSize)
        return refuse(QStringLiteral("LUT size doesn't match"), 2,
                      QStringLiteral("the file has %1 LUTs of %2, the panel %3 of %4")
                          .arg(count)
                          .arg(size)
                          .arg(layout.names.size())
                          .arg(layout.lutSize));

    const QString failure = QStringLiteral("Read failure in LUT file");
    int at = 2;
    r.data.resize(count);
    for (int lut = 0; lut < count; ++lut) {
        ++at;  // its name, not compared
        for (int j = 0; j < size; ++j, ++at) {
            if (at >= lines.size())
                return refuse(
                    failure, at + 1,
                    QStringLiteral("the file ends before entry %1 of LUT %2").arg(j).arg(lut));
            bool ok = false;
            const double v = lines[at].trimmed().toDouble(&ok) * layout.scale;
            // Both ends of 32 bits are values, the lower one too.
            if (!ok || !(v > -2147483648.5 && v < 2147483647.5))
                return refuse(failure, at + 1,
                              QStringLiteral("\"%1\" is no number of 32 bits")
                                  .arg(QString::fromLatin1(lines[at].left(40))));
            r.data[lut].push_back(algoNearest(v));
        }
    }
    return r;
}

QByteArray LutFile::writeLutFile(const Layout& layout, const QVector<QVector<int>>& data,
                                 const QVector<QVector<bool>>& acknowledged, QString* problem) {
    const auto refuse = [&](const QString& why) {
        if (problem) *problem = why;
        return QByteArray();
    };
    const auto lutName = [&](int lut) {
        return QStringLiteral("LUT %1 (%2%3)").arg(layout.names.value(lut), kLutPrefix).arg(lut);
    };
    // The file is read line by line: a line break inside a text would start
    // what the reader takes for the next line.
    const auto hasBreak = [](const QString& t) {
        return t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'));
    };
    if (hasBreak(layout.header))
        return refuse(QStringLiteral("the header holds a line break, which the file cannot keep"));
    for (int lut = 0; lut < layout.names.size(); ++lut)
        if (hasBreak(layout.names[lut]))
            return refuse(lutName(lut) +
                          QStringLiteral(": its name holds a line break, which the file cannot "
                                         "keep"));
    for (int lut = 0; lut < data.size(); ++lut)
        for (int j = 0; j < data[lut].size(); ++j)
            if (!acknowledged.value(lut).value(j))
                return refuse(
                    lutName(lut) +
                    QStringLiteral(", entry %1 was never read back from the device").arg(j));
    // Texts in UTF-8: the reader skips them, and Latin-1 would turn other letters
    // into question marks.
    QByteArray out = layout.header.toUtf8() + '\n';
    out += QByteArray("LUT file - count=") + QByteArray::number(layout.names.size()) +
           " size=" + QByteArray::number(layout.lutSize) + '\n';
    char number[64];
    for (int lut = 0; lut < layout.names.size(); ++lut) {
        out += layout.names[lut].toUtf8() + '\n';
        const QVector<int> values = data.value(lut);
        for (int j = 0; j < values.size(); ++j) {
            // The shortest text that reads back as the same quotient, so that
            // loading gives the device value again.
            const int v = values[j];
            const double q = v / layout.scale;
            *std::to_chars(number, number + sizeof number - 1, q).ptr = 0;
            const double back = std::strtod(number, nullptr) * layout.scale;
            if (!std::isfinite(q) || !std::isfinite(back) || algoNearest(back) != v)
                return refuse(lutName(lut) + QStringLiteral(", entry %1: the value %2 does not "
                                                            "survive the scale %3")
                                                 .arg(j)
                                                 .arg(v)
                                                 .arg(layout.scale));
            out += number;
            out += '\n';
        }
    }
    return out;
}

LutFile::LutFile(QWidget* parent, int lutSize, double scale, QString header, QString lutNames)
    : Control(parent, QString()) {
    layout.lutSize = lutSize;
    layout.scale = scale;
    layout.header = std::move(header);
    QString group;
    QStringList restoreGroups;
    for (const QString& piece : lutNames.split(QLatin1Char(':'))) {
        if (piece.startsWith(QLatin1Char('*'))) {
            group = piece.mid(1);
            restoreGroups << group;
        } else {
            layout.names << piece;
            groups << group;
        }
    }
    data.fill(QVector<int>(std::max(lutSize, 0), kNoValue), layout.names.size());
    acknowledged.fill(QVector<bool>(std::max(lutSize, 0), false), layout.names.size());

    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    saveButton = new QPushButton(widget);
    saveButton->setIcon(qth_makeIcon(disk_xpm));
    saveButton->setToolTip(tr("Save LUT to file"));
    loadButton = new QPushButton(widget);
    loadButton->setIcon(qth_makeIcon(fileopen));
    loadButton->setToolTip(tr("Load LUT from File"));
    const int side = loadButton->sizeHint().height();
    for (QPushButton* b : {saveButton, loadButton}) {
        b->setFixedSize(side, side);
        b->setDefault(false);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    restoreBox = new QComboBox(widget);
    restoreBox->addItems(restoreGroups);
    auto* restoreLabel = new QLabel(tr("Restore:"), widget);
    grid->addWidget(saveButton, 0, 0);
    grid->addWidget(restoreLabel, 0, 1);
    grid->addWidget(restoreBox, 0, 2);
    grid->addWidget(loadButton, 0, 3);
    // Without groups there is nothing to choose: the label goes with the box. The spare
    // width of a wide panel cell stays behind the load button.
    restoreBox->setVisible(restoreBox->count() > 0);
    restoreLabel->setVisible(restoreBox->count() > 0);
    grid->setColumnStretch(4, 1);

    connect(this, &Control::ackdl, this, &LutFile::special);
    connect(loadButton, &QPushButton::clicked, this, &LutFile::onLoad);
    connect(saveButton, &QPushButton::clicked, this, &LutFile::onSave);
}

void LutFile::special(const QString& name, int index, int length, int* values) {
    // Only an acknowledgement that carries a value word sets an entry.
    if (length < UC_ACK_VALUE_LEN || !values || !name.startsWith(kLutPrefix)) return;
    const QString number = name.mid(kLutPrefix.size());
    bool ok = false;
    const int lut = number.toInt(&ok, 10);
    if (!ok || number.isEmpty() || !number[0].isDigit() || lut < 0 || lut >= data.size()) return;
    if (index < 0 || index >= data[lut].size()) return;
    data[lut][index] = values[0];
    acknowledged[lut][index] = true;
}

void LutFile::onLoad() {
    const QString path =
        qth_getOpenFileName(widget, tr("Open LUT File"), QDir::homePath(), tr("LUT file (*.lut)"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const ReadResult r = readLutFile(file.readAll(), QFileInfo(path).fileName(), layout);
    file.close();
    if (!r.message.isEmpty()) {
        qth_critical(widget, tr("LUT Load Error"),
                     r.message + QLatin1Char('\n') + r.problems.value(0).text());
        return;
    }
    const QString group = restoreBox->currentText();
    for (int lut = 0; lut < r.data.size(); ++lut) {
        if (groups.value(lut) != group) continue;
        const QString name = kLutPrefix + QString::number(lut);
        for (int j = 0; j < r.data[lut].size(); ++j) setSlot(name, j, &r.data[lut][j], 1);
    }
}

void LutFile::onSave() {
    QString problem;
    const QByteArray text = writeLutFile(layout, data, acknowledged, &problem);
    if (text.isEmpty()) {
        qth_critical(widget, tr("LUT Save Error"), tr("LUT not saved: %1").arg(problem));
        return;
    }
    const QString path =
        qth_getSaveFileName(widget, tr("Save LUT"), QDir::homePath(), tr("LUT file (*.lut)"));
    if (path.isEmpty()) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text) != text.size() ||
        !file.commit())
        qth_critical(widget, tr("LUT Save Error"),
                     tr("Can't write %1: %2").arg(path, file.errorString()));
}
