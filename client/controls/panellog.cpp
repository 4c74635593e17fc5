#include "client/controls/panellog.h"

#include <QDir>
#include <QStandardPaths>

#include "base/trace.h"

QString panelLogPath(const QString& name, const char* who) {
    if (name.isEmpty()) return QString();
    // Backslashes count as folder separators too: panel files are shared with
    // systems that write paths that way.
    const bool bare = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                      name != QLatin1String(".") && name != QLatin1String("..") &&
                      !name.contains(QChar(0));
    if (traceError(bare, "%s: log name \"%s\" is not a bare file name, no log written", who,
                   name.toUtf8().constData()))
        return QString();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Without a data folder "/logs" would be a folder at the root.
    const QString folder = base.isEmpty() ? QString() : base + QStringLiteral("/logs");
    if (traceError(!folder.isEmpty() && QDir().mkpath(folder),
                   "%s: can't make the log folder %s, no log written", who,
                   folder.toUtf8().constData()))
        return QString();
    return folder + QLatin1Char('/') + name;
}
