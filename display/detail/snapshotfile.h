#pragma once
// Writing one snapshot file of a display: the name is completed by the
// snapshot manager, the file is created new (an existing file is never
// replaced) under its Unicode path, and any open, write or close error counts
// as a failure, after which the half-written file is removed. May run on a
// snapshot thread: it touches nothing but the file system.

#include <QString>
#include <functional>

class QIODevice;

namespace snapshotfile {

enum Status { Written = 0, NoFreeName = 1, Failed = 2 };

// Completes base with extension and suffix into *path and writes the file
// through write, which returns false when it could not write everything. A
// name another writer takes between completing and creating is completed
// again. With NoFreeName *path is empty.
Status write(const QString& base, const QString& extension, const QString& suffix, bool text,
             QString* path, const std::function<bool(QIODevice&)>& write);

// "Failed to write snapshot: no free file name for <base>".
QString noFreeNameMessage(const QString& base);

}  // namespace snapshotfile
