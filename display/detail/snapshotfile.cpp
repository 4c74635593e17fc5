/*
 * Creates a snapshot file under a free name, lets a callback fill it and folds the errors into one
 * status.
 */
#include "display/detail/snapshotfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "display/framework/snapshotmgr.h"

namespace snapshotfile {

Status write(const QString& base, const QString& extension, const QString& suffix, bool text,
             QString* path, const std::function<bool(QIODevice&)>& writer) {
    for (int attempt = 0;; ++attempt) {
        *path = SnapshotMgr::completeFilename(base, extension, suffix);
        if (path->isEmpty()) return NoFreeName;
        QFile file(*path);
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly;
        if (text) mode |= QIODevice::Text;
        // Attempts 0 to 7 may retry a taken name; the ninth failure gives up, as does one that
        // leaves no file there.
        if (!file.open(mode)) {
            // Taken since the name was completed: the next free one.
            if (attempt < 8 && QFileInfo::exists(*path)) continue;
            return Failed;
        }
        bool ok = writer(file);
        // flush() stands first so that it runs even when the writer failed.
        ok = file.flush() && ok;
        file.close();
        // Read after close() so that an error raised while closing counts too.
        ok = ok && file.error() == QFileDevice::NoError;
        if (!ok) file.remove();
        return ok ? Written : Failed;
    }
}

QString noFreeNameMessage(const QString& base) {
    return QCoreApplication::translate("SnapshotMgr",
                                       "Failed to write snapshot: no free file name for ") +
           base;
}

}  // namespace snapshotfile
