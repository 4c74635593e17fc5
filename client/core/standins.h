#pragma once
// Small versions of the display wizard and the firmware status widget, with the
// interfaces the main window uses, so that the window is whole before the wizard
// and maintenance classes of the client exist. Each does the least its role
// asks: the firmware widget reports nothing outdated, the wizard offers no
// display. GUI thread only.

#include <QDialog>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "client/controls/control.h"
#include "util/datagroup.h"

class ChannelWidget;
class DocNode;

// The display wizard. This version composes no displays: the dialog says so
// and offers no file.
class DWizard : public QDialog {
    Q_OBJECT
public:
    DWizard(QWidget* parent, quint64 dataGroups, ChannelWidget* channels, QDialog* channelDialog,
            const QString& saveFolder, bool overwrite);

    // The chosen panel file and its data group (-1: none); empty when none.
    QString getFilename(int* dataGroup) const;
    // True when the wizard composed a new panel file that save() writes.
    bool getCustomExtension() const { return false; }
    void save() {}
};

class MiniFlasher : public Control {
    Q_OBJECT
public:
    explicit MiniFlasher(QWidget* parent);

    // Nothing was found outdated.
    bool checkUpToDate() const { return true; }
    // The error text, empty on success; this version reads no firmware.
    QString readFirmwareFiles(const DocNode* root, const QString& folder);

signals:
    void versionComplete();
    void closeRequest();
};
