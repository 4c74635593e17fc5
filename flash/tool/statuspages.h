#pragma once
// The firmware comparator of a device (how each firmware file relates to the
// version the device reports, and the overall verdict), the status window with
// one tab per device (file, device version, verdict and flash status per line,
// the expansion log line and a console of the device's log output) and that
// console. GUI thread only.

#include <QLabel>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVector>
#include <QWidget>

#include "util/firmwarefile.h"

class DeviceGui;
class DeviceListGui;
class FlashDevice;
class FlashablesListGui;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

class FirmwareComparator : public QObject {
    Q_OBJECT
public:
    struct _FirmwareCompare {
        FirmwareFile::AgeRelation relation;
        const FirmwareFile* file;
        QString deviceVersion;
    };

    FirmwareComparator(const FlashDevice& device, const QList<FirmwareFile>& files,
                       QObject* parent);
    ~FirmwareComparator() override;

    FirmwareFile::AgeRelation getOverallRelation() const;
    // "outdated" wins over "newer!", which wins over "up to date"; else "unknown".
    static FirmwareFile::AgeRelation overallOf(const QVector<FirmwareFile::AgeRelation>& relations);
    int getFirmwareCount() const { return _comparisons.size(); }
    const _FirmwareCompare* getComparison(int index) const;
    QWidget* getComparatorWidget() const { return nullptr; }
    static void setAgeRelText(FirmwareFile::AgeRelation relation, QString prefix, QLabel* label);

public slots:
    void update();

signals:
    void infoChanged();

private:
    QString deviceVersion(int index) const;

    const FlashDevice& _device;
    const QList<FirmwareFile>& _files;
    QVector<_FirmwareCompare*> _comparisons;  // owned
};

class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleWindow(QWidget* parent);
    QPlainTextEdit* text() const { return _text; }

public slots:
    void onMessage(const QString& message);

private:
    QPlainTextEdit* _text;
};

class StatusInformation : public QWidget {
    Q_OBJECT
public:
    struct _Entry {
        QLabel* name;
        QLabel* verdict;
        QLabel* deviceVersion;
        QLabel* fileStatus;
    };

    StatusInformation(const DeviceListGui* devices, const FlashablesListGui* firmware,
                      QWidget* parent);
    ~StatusInformation() override;

    void updateDeviceList();
    QTabWidget* tabs() const { return _tabs; }
    QList<_Entry*> entries(const DeviceGui* row) const { return _pages.value(row); }

public slots:
    void includesChanged();
    void updateProgress();
    void onExpansionLogs(QString text);

private:
    void buildPage(const DeviceGui* row);
    void updatePage(const DeviceGui* row);

    const DeviceListGui* _devices;
    const FlashablesListGui* _firmware;
    QTabWidget* _tabs;
    QTimer* _refresh;
    QMap<const DeviceGui*, QList<_Entry*>> _pages;
    QMap<const QObject*, QLabel*> _logLabels;
};
