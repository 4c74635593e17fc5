#pragma once
// Reads a whole file named by a panel description. Only a regular file is read:
// a FIFO, a device or a folder is refused without blocking, since a name in a
// panel file may point anywhere. Any thread; no state.

#include <QByteArray>
#include <QString>

enum class RegularFile {
    Read,        // the file's bytes are in *bytes
    Missing,     // it could not be opened (absent, unreadable)
    NotRegular,  // it exists but is no regular file (after following symbolic links)
};

RegularFile readRegularFile(const QString& path, QByteArray* bytes);
