#include "client/maintenance/dataexport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include "base/algo.h"
#include "base/telegram.h"
#include "client/maintenance/testsheet.h"
#include "util/qthelpers.h"

QList<DataExport*> DataExport::_exportList;

namespace {

const QMap<QString, DataExport::_Display>& displays() {
    static const QMap<QString, DataExport::_Display> table = {
        {QStringLiteral("Serial"), DataExport::Serial},
        {QStringLiteral("Bool"), DataExport::Bool},
        {QStringLiteral("Mac_L"), DataExport::MacL},
        {QStringLiteral("Mac_H"), DataExport::MacH},
        {QStringLiteral("Enum"), DataExport::Enum},
        {QStringLiteral("String"), DataExport::String},
        {QStringLiteral("StringList"), DataExport::StringList}};
    return table;
}

const QString kDisplay = QStringLiteral("Display");
const QString kMacKey = QStringLiteral("ID_NETWORK_MAC");
const QString kSerialKey = QStringLiteral("ID_CORE_SN");

}  // namespace

DataExport::DataExport(QWidget* parent, QString deviceIn, QString templateIn)
    : Control(parent, QString()), device(std::move(deviceIn)), templatePath(std::move(templateIn)) {
    widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    qth_setLayoutParams(layout, 0, 0);
    button = new QPushButton(tr("Export"), widget);
    layout->addWidget(button);
    connect(this, &Control::ackdx, this, &DataExport::receive);
    connect(this, &Control::ackdl, this, &DataExport::receiveString);
    connect(button, &QPushButton::clicked, this, &DataExport::genPDF);
    _exportList.append(this);
}

DataExport::~DataExport() {
    _exportList.removeAll(this);
}

DataExport::_Display DataExport::displayKind(const QString& name) {
    return displays().value(name, None);
}

void DataExport::addConnectAttribute(const QString& connect, const QString& attribute,
                                     const QString& value) {
    if (attribute == QLatin1String("Name") || attribute == QLatin1String("Address") ||
        attribute == QLatin1String("Index"))
        return;
    attributes[connect][attribute] = value;
}

void DataExport::receive(const QString& name, int value, int) {
    values[name] = value;
}

void DataExport::receiveString(const QString& name, int index, int length, int* val) {
    // An acknowledgement without a value word carries no characters.
    if (length < UC_ACK_VALUE_LEN || !val) return;
    const _Display kind = displayKind(attributes.value(name).value(kDisplay));
    if (kind == String || kind == StringList) addWord(name, static_cast<unsigned>(index), val[0]);
}

void DataExport::addWord(const QString& name, unsigned index, int word) {
    // Only the words the connect covers are kept: an index from a stray reply must
    // not grow the list to its size.
    int entries = 0;
    bool exact = false;
    bool everyIndex = false;
    for (const Addr& a : qAsConst(addresses)) {
        if (a.name != name) continue;
        ++entries;
        exact = exact || (a.index >= 0 && static_cast<unsigned>(a.index) == index);
        everyIndex = everyIndex || a.index < 0;
    }
    if (!exact && !(everyIndex && index < static_cast<unsigned>(entries))) return;

    QStringList& list = words[name];
    while (static_cast<unsigned>(list.size()) <= index) list.append(QString());
    char bytes[4];
    const auto u = static_cast<quint32>(word);
    int len = 0;
    for (; len < 4; ++len) {
        bytes[len] = static_cast<char>((u >> (8 * len)) & 0xFF);
        if (bytes[len] == 0) break;
    }
    list[static_cast<int>(index)] = QString::fromUtf8(bytes, len).left(4);
}

void DataExport::injectData(const QString& key, const QString& value) {
    for (DataExport* e : qAsConst(_exportList)) e->rendered[key] = value;
}

void DataExport::evaluateAttributes() {
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (attributes.value(it.key()).contains(kDisplay))
            renderDisplay(it.key());
        else
            renderNumber(it.key());
    }
    // Each export builds its string lists anew, so they do not grow from one to the next.
    QSet<QString> started;
    for (auto it = words.constBegin(); it != words.constEnd(); ++it) {
        const QMap<QString, QString> attrs = attributes.value(it.key());
        const _Display kind = displayKind(attrs.value(kDisplay));
        const QString joined = it.value().join(QString());
        if (kind == String) {
            rendered[it.key()] = joined;
        } else if (kind == StringList) {
            const QString id = attrs.value(QStringLiteral("Identifier"));
            if (!started.contains(id)) {
                started.insert(id);
                rendered[id].clear();
            }
            rendered[id] =
                (rendered[id] + attrs.value(QStringLiteral("Separator")) + joined).trimmed();
        }
    }
}

void DataExport::renderNumber(const QString& name) {
    const QMap<QString, QString> attrs = attributes.value(name);
    bool ok = false;
    double scale = attrs.value(QStringLiteral("Scale")).toDouble(&ok);
    if (!ok || scale == 0) scale = 1;
    double offset = attrs.value(QStringLiteral("Offset")).toDouble(&ok);
    if (!ok) offset = 0;
    rendered[name] = QString::number(values.value(name) / scale + offset, 'g', 6);
}

void DataExport::renderDisplay(const QString& name) {
    const QMap<QString, QString> attrs = attributes.value(name);
    const QString display = attrs.value(kDisplay);
    const int v = values.value(name);
    const auto u = static_cast<quint32>(v);
    switch (displayKind(display)) {
        case None:
            qth_critical(widget, tr("Display Type Error"),
                         tr("Display type [%1] for connect %2 unknown.").arg(display, name));
            return;
        case Serial:
            rendered[name] = QString::fromStdString(algoRenderSerial(u));
            return;
        case Bool:
            rendered[name] = v != 0 ? QStringLiteral("Yes") : QStringLiteral("Off");
            return;
        case MacL:
        case MacH: {
            QString old = rendered.value(kMacKey);
            if (old.startsWith(QLatin1String("0x"))) old = old.mid(2);
            bool ok = false;
            quint64 mac = old.toULongLong(&ok, 16);
            if (!ok) mac = 0;
            // Each half keeps the other's bits, so their order never matters.
            if (displayKind(display) == MacL)
                mac = (mac & ~quint64(0xFFFF)) | (u & 0xFFFFu);
            else
                mac = (quint64(u) << 16) | (mac & 0xFFFFu);
            rendered[kMacKey] = QStringLiteral("0x%1").arg(mac, 12, 16, QLatin1Char('0'));
            return;
        }
        case Enum: {
            const QStringList choices =
                attrs.value(QStringLiteral("Choices")).split(QLatin1Char(':'));
            rendered[name] = v >= 0 && v < choices.size() ? choices[v] : QString();
            return;
        }
        case String:
        case StringList:
            return;
    }
}

void DataExport::genPDF() {
    evaluateAttributes();
    rendered[QStringLiteral("date")] =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    rendered[QStringLiteral("software_version")] = QStringLiteral("v0.2.6");
    sheetName = device + QLatin1Char('_') + rendered[kSerialKey];

    const QString title = tr("File Error");
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly)) {
        qth_critical(widget, title, tr("Can't open %1 as test sheet template").arg(templatePath));
        return;
    }
    const testsheet::FillResult filled =
        testsheet::fill(in.readAll(), QFileInfo(templatePath).fileName(), rendered);
    in.close();
    if (filled.refused) {
        qth_critical(widget, title,
                     tr("Can't fill %1 as test sheet template").arg(templatePath) +
                         QLatin1Char('\n') + filled.problems.value(0).text());
        return;
    }

    sheetName.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString proposed = QDir(QCoreApplication::applicationDirPath())
                                 .absoluteFilePath(QStringLiteral("%1.%2").arg(sheetName, "pdf"));
    const QString path = qth_getSaveFileName(widget, tr("Save as"), proposed, tr("PDF (*.pdf)"));
    if (path.isEmpty()) {
        qth_critical(widget, title, tr("No file name defined for output test sheet"));
        return;
    }
    // The sheet replaces an earlier file only once it is written whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qth_critical(widget, title, tr("Can't open %1 to output test sheet").arg(path));
        return;
    }
    if (out.write(filled.document) != filled.document.size() || !out.commit())
        qth_critical(widget, title,
                     tr("Can't write %1 as output test sheet: %2").arg(path, out.errorString()));
}
