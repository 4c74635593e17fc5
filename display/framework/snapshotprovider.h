#pragma once
// SnapshotProvider is the interface of every source that writes snapshot
// files (channels, the plot displays, the client's main window); its snapshot
// manager asks it to copy, write and log. SnapshotBuffer is the base of the
// copies a provider makes for a save on a background thread: only
// saveSnapshot may run off the GUI thread, and then only on such a copy.

#include <QString>

#include "display/plotdeck_export.h"

class PLOTDECK_EXPORT SnapshotBuffer {
public:
    virtual ~SnapshotBuffer();

    // The provider's snapshot name when the copy was taken, so that a save on
    // another thread reads nothing of the live manager.
    QString name;
};

// Providers are deleted through their primary base, so there is no virtual
// destructor here.
class PLOTDECK_EXPORT SnapshotProvider {
public:
    // A copy of what the type bits need, made on the GUI thread; null when the
    // provider cannot copy (the manager then saves in the foreground). May
    // throw OomError.
    virtual SnapshotBuffer* snapshotData(int types);
    // Writes the files for the type bits under base; buffer null means the
    // live data. A text for the user may go into message.
    virtual bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                              QString* message) = 0;
    // Makes the source deliver a complete frame soon.
    virtual void provokeFullTrigger();
    // Starts continuous logging under base, or stops it when base is empty.
    virtual bool startLogging(QString base, QString* message);
    virtual void postMessage(QString text, int displayTime, int severity) = 0;
    // The manager's file-type bits changed.
    virtual void onSnapshotChange();

protected:
    ~SnapshotProvider() = default;
};
