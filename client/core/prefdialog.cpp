#include "client/core/prefdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSettings>
#include <type_traits>

#include "base/algo.h"

namespace {

const char kRevision[] = "$Revision: " CLIENT_VERSION " $";

// Calls f(key, field, whole) for every field in the stored order; whole is
// false for the two keys the main window writes alone at quit.
template <class Record, class F>
void forEachField(Record& p, F&& f) {
    f("/serverPort", p.serverPort, true);
    f("/hostname", p.hostname, true);
    f("/pathToServer", p.pathToServer, true);
    f("/panelSavePath", p.panelSavePath, true);
    f("/panelOvwrt", p.panelOvwrt, true);
    f("/autostart", p.autostart, true);
    f("/findSimDevs", p.findSimDevs, true);
    f("/findNetDevs", p.findNetDevs, true);
    f("/showExpert", p.showExpert, true);
    f("/allowLoss", p.allowLoss, true);
    f("/srvOnNet", p.srvOnNet, true);
    f("/srvOutput", p.srvOutput, true);
    f("/srvTraceLv", p.srvTraceLv, true);
    f("/margin4", p.margin4, true);
    f("/spacing4", p.spacing4, true);
    f("/selOnFocus", p.selOnFocus, true);
    f("/tabsOnTop", p.tabsOnTop, true);
    f("/dispOnTop", p.dispOnTop, true);
    f("/enable3dViews", p.enable3dViews, true);
    f("/popupMsgbox", p.popupMsgbox, true);
    f("/imagePath", p.imagePath, true);
    f("/imageFormat", p.imageFormat, true);
    f("/ascLineOrient", p.ascLineOrient, true);
    f("/csvParallel", p.csvParallel, true);
    f("/floatAccuracy", p.floatAccuracy, true);
    f("/floatTolerance", p.floatTolerance, true);
    f("/snapshotPmap", p.snapshotPmap, true);
    f("/storeAsync", p.storeAsync, true);
    f("/showCloseDlg", p.showCloseDlg, true);
    f("/swBuildNo", p.swBuildNo, true);
    f("/lastOpenPath", p.lastOpenPath, true);
    f("/snapshotComment", p.snapshotComment, true);
    f("/geometryX", p.geometryX, false);
    f("/geometryY", p.geometryY, false);
}

// The home folder in place of one that is not there.
void existingOrHome(QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
}

QSettings* newStore(QObject* parent) {
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                         QStringLiteral("Marlo"), parent);
}

}  // namespace

void PrefDialog::readSettings(InitParams& params, QSettings& store) {
    params = InitParams();
    forEachField(params, [&store](const char* key, auto& field, bool) {
        using T = std::decay_t<decltype(field)>;
        const QVariant v = store.value(QLatin1String(key));
        if (!v.isValid()) return;
        if constexpr (std::is_same_v<T, int>) {
            bool ok = false;
            const int n = v.toInt(&ok);
            if (ok) field = n;
        } else {
            field = v.value<T>();
        }
    });
    const QByteArray format = params.imageFormat.toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format))
        params.imageFormat = QStringLiteral("png");
}

bool PrefDialog::writeSettings(InitParams& params, QSettings& store) {
    forEachField(params, [&store](const char* key, const auto& field, bool whole) {
        if (whole) store.setValue(QLatin1String(key), field);
    });
    store.sync();
    return store.status() == QSettings::NoError;
}

QSettings* openSettingsStore(QObject* parent, QStringList* messages) {
    QSettings* store = newStore(parent);
    if (store->status() != QSettings::FormatError) return store;
    // Qt would write back only what it could read; keep the file as it was.
    const QString file = store->fileName();
    const QString bad = file + QStringLiteral(".bad");
    delete store;
    QFile::remove(bad);
    const bool kept = QFile::rename(file, bad);
    store = newStore(parent);
    if (messages) {
        if (kept)
            messages->append(
                QStringLiteral("The settings file %1 could not be read; it was kept as "
                               "%2 and the settings start from their defaults")
                    .arg(file, bad));
        else
            messages->append(
                QStringLiteral("The settings file %1 could not be read and not be renamed to %2")
                    .arg(file, bad));
    }
    return store;
}

std::unique_ptr<InitParams> readStartupSettings(QSettings& store, const QString& buildId,
                                                QStringList* messages) {
    auto params = std::make_unique<InitParams>();
    PrefDialog::readSettings(*params, store);
    params->srvTraceLv = (params->srvTraceLv & ~TRACE_NOT_KEPT) | TRACE_CLIENT_ALWAYS;
    existingOrHome(params->imagePath);
    existingOrHome(params->panelSavePath);
    if (buildId != params->swBuildNo) {
        params->lastOpenPath = QCoreApplication::applicationDirPath();
        params->swBuildNo = buildId;
        if (!PrefDialog::writeSettings(*params, store) && messages)
            messages->append(settingsWriteError(store));
    }
    return params;
}

QString clientBuildId() {
    return QString::fromStdString(algoExtractCvsHeader(kRevision));
}

QString settingsWriteError(const QSettings& store) {
    return QStringLiteral("Can't write the settings to %1").arg(store.fileName());
}
