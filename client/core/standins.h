#pragma once
// A small version of the firmware status widget, with the interface the main
// window uses, so that the window is whole before the maintenance classes of the
// client exist: it reports nothing outdated. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class DocNode;

class MiniFlasher : public Control {
    Q_OBJECT
public:
    explicit MiniFlasher(QWidget* parent);

    // Nothing was found outdated.
    bool checkUpToDate() const { return true; }
    // 5: an update succeeded and the device must be restarted; this version
    // updates nothing.
    int status() const { return 0; }
    // The error text, empty on success; this version reads no firmware.
    QString readFirmwareFiles(const DocNode* root, const QString& folder);

signals:
    void versionComplete();
    void closeRequest();
};
