#pragma once
// The image store: the pictures the client carries inside the program as XPM
// data, so that the usual icons of panel descriptions work without files, and
// the lookup of every other image name in the folder of a panel description.
// GUI thread only (the name map is filled lazily, unguarded).

#include <QPixmap>
#include <QString>

struct XpmStoreRow {
    const char* name;  // null in the row that ends the table
    const char* const* xpm;
};

// Every built-in picture, in table order, ended by a row without a name.
extern const XpmStoreRow _fileList[];

// The built-in XPM data of exactly that name (letter case and ".xpm" count),
// or null.
const char* const* xpmStoreRetreiveXpm(const QString& name);

// A built-in picture of that name, else the image file: a relative name below
// folder, an absolute one as it is. Only a regular file is read. A null pixmap
// when nothing could be loaded (an empty name, a missing, unreadable or
// undecodable file).
QPixmap xpmStoreFindPixmap(const QString& name, const QString& folder);
