// The main window as a snapshot provider: the parameter snapshot text and file,
// the parameter lines display plug-ins put into their file headers, and the
// tool bar's preset snapshot commands.

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>

#include "base/error.h"
#include "client/channels/presetwidget.h"
#include "client/core/paramsnapshot.h"
#include "client/core/qtclient.h"
#include "client/core/tracewindow.h"
#include "client/panels/vstring.h"
#include "display/framework/snapshotmgr.h"

QString Qtclient::snapshotParams() {
    if (!productSpec.parameterSnapshot || !initParams->snapshotPmap) return QString();
    IdValueMap values;
    emit reqCurrentVal(values, true);
    auto label = [this](const QString& name) {
        VString* s = vStringManager->evaluate(name);
        return s ? s->getText() : name;
    };
    auto captions = [this](const QString& list) {
        const char* named = list == QLatin1String(psSignalsList)    ? "SignalNames"
                            : list == QLatin1String(psTriggersList) ? "TriggerNames"
                                                                    : nullptr;
        if (named)
            if (VString* s = vStringManager->findVString(QString::fromLatin1(named)))
                return s->getText();
        return list;
    };
    QString text = paramSnapshotLines(values, label, captions);
    const QString comment = commentWindow->textView()->toPlainText();
    if (!comment.isEmpty())
        text += QStringLiteral("\nUser Comment:\n\n") + comment + QLatin1Char('\n');
    return text;
}

SnapshotBuffer* Qtclient::snapshotData(int) {
    return new ParamSnBuffer(snapshotParams());
}

// Runs on the snapshot manager's thread when given a buffer: it then reads
// only the buffer and the program's name and version, fixed since start-up.
bool Qtclient::saveSnapshot(QString base, int, const SnapshotBuffer* buffer, QString* message) {
    const auto* own = dynamic_cast<const ParamSnBuffer*>(buffer);
    const QString text = buffer ? (own ? own->text : QString()) : snapshotParams();
    if (text.isEmpty()) return false;
    const QString name = SnapshotMgr::completeFilename(base, QStringLiteral("txt"), QString());
    auto failed = [message](const QString& what) {
        if (message) *message = QStringLiteral("Cannot write parameter snapshot ") + what;
        return false;
    };
    if (name.isEmpty()) return failed(base);

    auto field = [](const char* label, const QString& value) {
        return QString::fromLatin1(label).leftJustified(32) + value + QLatin1Char('\n');
    };
    QString all = productSpec.programName + QStringLiteral(" Parameter Snapshot\n\n");
    all += field("Date:",
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
    all += field("Written to:", name) + QLatin1Char('\n');
    all += field("Marlo Version:", productSpec.programVersion) + QLatin1Char('\n');
    all += text;
    const QByteArray bytes = all.toLatin1();

    // QFile hands the name to the file system as QFile::encodeName does. A name
    // taken since it was chosen is not overwritten.
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return failed(name);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // A snapshot cut short must not pass for a whole one.
        file.remove();
        return failed(name);
    }
    return true;
}

void Qtclient::snapshotForPlugin(QStringList lines, DataList& data, QString& text, QString prefix) {
    IdValueMap values;
    emit reqCurrentVal(values, true);
    for (const QString& element : lines) {
        PluginParamLine line;
        if (!parsePluginParamLine(element, &line)) continue;
        const auto it = values.constFind(IndexedAddr(line.address, line.index));
        if (it == values.constEnd()) continue;
        bool holds = false;
        try {
            holds = checkXmlCondition(line.condition);
        } catch (const Error&) {
            continue;
        }
        if (!holds) continue;
        text += prefix + line.name + QStringLiteral(" = ") + it->text + QLatin1Char('\n');
        data.append(it->value);
    }
}

void Qtclient::presetSnapshot() {
    if (presetWidget && presetCombo->currentIndex() >= 0)
        presetWidget->requestSnapshot(presetCombo->currentIndex(), false);
}

void Qtclient::presetSnapshotDelayed() {
    if (presetWidget && presetCombo->currentIndex() >= 0)
        presetWidget->requestSnapshot(presetCombo->currentIndex(), true);
}

void Qtclient::presetSnapshotPerm(bool on) {
    if (presetWidget && presetCombo->currentIndex() >= 0)
        presetWidget->requestSnapshotPerm(presetCombo->currentIndex(), on);
}

void Qtclient::presetSnapshotConfig() {
    if (!presetDialog) return;
    presetDialog->show();
    presetDialog->raise();
}

void Qtclient::showSnapshotComment() {
    // Hidden and shown again, so that it comes to the front wherever it was.
    commentWindow->hide();
    commentWindow->showNormal();
}
