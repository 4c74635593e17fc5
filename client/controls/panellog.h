#pragma once
// Log files named by panel descriptions all go to one folder, "logs" in the program's
// local data folder. A panel file gives only a bare file name, so opening a panel can
// never make the client write outside that folder. GUI thread or any other.

#include <QString>

// The path for a log named by a panel, its folder made. Empty for an empty name, and
// empty with one trace line naming who asked for anything but a bare file name (a
// folder part, "." or "..") or when the folder cannot be made.
QString panelLogPath(const QString& name, const char* who);
