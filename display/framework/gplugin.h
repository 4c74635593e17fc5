#pragma once
// GPlugin is one element of a display chain: a display, a filter, a writer or
// an analysis. The head of a chain receives a data channel's data and metadata
// and every element hands them on to its successor; an operation a plug-in does
// not override passes the call on unchanged. A chain owns everything
// downstream of its head. All operations run on the GUI thread.
//
// The same header carries the display preferences shared by every plug-in
// (PrefData), the number and unit formatting of the displays, the
// mouse-following tool tip MobileToolTip, the detachable frame GPluginWidget
// and the registry of plug-in types (PluginDescriptor, _typeList).

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "display/plotdeck_export.h"

class QMenu;
class QWidget;
class SnapshotMgr;

// Types of the signal and slot signatures.
typedef int32_t Int32;
typedef QVector<QPoint> PathList;  // points in the coordinates of the originating display
typedef QVector<int> DataList;

class PLOTDECK_EXPORT GPlugin : public QObject {
    Q_OBJECT

public:
    // The enumerations have int as underlying type: values from the server
    // outside the named ones are carried and shown, never undefined.
    // How the samples of a stream are ordered (metadata 0x2001).
    enum DataOrder : int {
        Linear = 0,
        Triggered = 1,
        Cyclic = 2,
        ForFor = 3,
        ForBack = 4,
        BackBack = 5,
        backFor = 6,
        linNew = 7,
    };
    Q_ENUM(DataOrder)

    // How a data word is read (metadata 0x2010).
    enum DataEncoding : int {
        Int32 = 0,
        Int32xn = 1,
        Coord3d = 2,
        Raw = 3,
        Counter = 4,
        Int56Tdc = 5,
        Int48Raxi = 6,
        NoData = 255,
    };
    Q_ENUM(DataEncoding)

    // What starts a frame or selects a target (8 has no name).
    enum DataTrigger : int {
        None = 0,
        Scan = 1,
        Time = 2,
        Spc0 = 3,
        Spc1 = 4,
        Spc2 = 5,
        Spc3 = 6,
        Ttrg = 7,
        Step = 9,
    };
    Q_ENUM(DataTrigger)

    // Pointers into the client's live display preferences, read on every use.
    // The client changes the values behind them; the record is never copied.
    struct PrefData {
        const QString* imageFormat;  // graphic snapshot format
        const QString* imagePath;    // snapshot folder
        const bool* ascLineOrient;   // line orientation of ASCII frame files
        const bool* csvParallel;     // parallel columns in CSV files
        const bool* displaysOnTop;   // detached display windows stay on top
        const bool* enable3dViews;
        const bool* storeAsync;  // snapshots are written on a background thread
        const int* margin;       // layout margin of display widgets
        const int* spacing;      // layout spacing of display widgets
    };

    // One registered plug-in type. A static descriptor in the type's source
    // file registers it at load time; the registry keeps the order of
    // registration and never removes an entry.
    struct PLOTDECK_EXPORT PluginDescriptor {
        typedef GPlugin* (*Factory)(QWidget* parent, QString name);
        PluginDescriptor(QString name, QString description, int flags, Factory factory);

        QString name;         // key by which view descriptions name the type
        QString description;  // one line for the display wizard
        int flags;            // category, placement and product bits
        Factory factory;      // may return null
    };

    // Every registered type in registration order. Made by the first
    // registration, so a descriptor constructed before any other static object
    // of the library still finds it; never freed.
    static QList<const PluginDescriptor*>* _typeList;
    // The preferences every plug-in reads; the library's defaults until the
    // client installs its own record.
    static const PrefData* _prefs;

    // parent is not used as Qt parent; it is the widget plug-ins build their
    // display widgets in.
    GPlugin(QWidget* parent, QString name, const PluginDescriptor* descriptor);
    // Deletes the successor first, so the whole chain down to its tail goes.
    ~GPlugin() override;

    // The chain's plug-ins in the order of their slots in the virtual table.
    virtual QWidget* getWidget();
    virtual int getStretch();
    virtual QString getToolTip(const QPoint& pos) const;
    virtual void setOption(QString name, QString value);  // not forwarded
    virtual void init();
    virtual void setDataOrder(GPlugin::DataOrder order);
    virtual void setDataEncoding(GPlugin::DataEncoding encoding);
    virtual void setDataBinning(int binning);
    virtual void setDataRangeX(int points);
    virtual void setDataRangeY(int lines);
    virtual void setDataRangeZ(int range);
    virtual void setDataOffsetX(int offset);
    virtual void setDataOffsetY(int offset);
    virtual void setDataOffsetZ(int offset);
    virtual void setDataOffsetVal(int offset);
    virtual void setDataPhysX(int phys);
    virtual void setDataPhysY(int phys);
    virtual void setDataPhysZ(int phys);
    virtual void setDataPhysVal(int phys);
    virtual void setDataPhysValNumerator(int numerator);
    virtual void setDataTrigger(GPlugin::DataTrigger trigger);
    virtual void setDataRotation(int rotation);
    virtual void setDataUnitX(int unit);
    virtual void setDataUnitZ(int unit);
    virtual void setDataUnitVal(int unit);
    virtual void setFixXY(bool fix);
    virtual void setDataScanSpeed(int speed);
    // A block whose first element has the given index. For Int32xn count and
    // index are points (pointWords(encoding) words each), for every other
    // encoding words. The pointer is valid only during the call.
    virtual void setData(const int* data, int count, int index);
    // A block whose length in bytes is not a multiple of 4 (packed encodings).
    virtual void setDataOdd(const int* data, int bytes, int index);
    virtual SnapshotMgr* getSnapshotManager() const;
    // An incremental zoom input: kind 1 is X, 2 is Y; the step's sign is the direction.
    virtual void setDialEvent(int kind, int step);
    virtual void setHighlighted(bool highlighted);
    // Stores the index in every plug-in down the chain.
    virtual void setIndex(int index);

    // Makes plugin the successor of this one and this one its predecessor;
    // returns plugin.
    // REQUIRES: this plug-in has no successor yet.
    GPlugin* setSuccessor(GPlugin* plugin);
    GPlugin* getSuccessor() const { return successor; }
    GPlugin* getPredecessor() const { return predecessor; }
    const QString& getName() const { return name; }
    const PluginDescriptor* getDescriptor() const { return descriptor; }
    int getIndex() const { return index; }  // -1 until setIndex

    // Applies setOption to this plug-in and then to every plug-in towards the
    // head (upward) or towards the tail.
    void sendEventToPeers(QString name, QString value, bool upward);

    // Installs the client's preferences; null is ignored.
    static void setPrefs(const PrefData* prefs);
    // The spacing between the controls of a plug-in's own widget: the
    // preference, but never so little that a caption runs into its field or
    // its neighbour (the preference may be 0).
    static int controlSpacing();

    // A number with SI prefix and unit. unit carries a flag character in
    // front: "-" shows the value without prefix, "+" (or no flag) with one.
    // resolution is a neighbouring value: the digits grow until value and
    // resolution differ in the text.
    static QString formatValue(double value, QString unit, double resolution, int digits);
    // The same for a unit code; value is given in inputPrefix, format is the
    // printf letter ('g', 'f', 'e').
    static QString formatValue(double value, int unitCode, double resolution, char inputPrefix,
                               int digits, char format);
    // The printable prefix and base unit of a unit code: 0x27F is "mV".
    static QString printUnit(int unitCode);

    // The words of one point of an encoding value: one per channel bit 8..15
    // of Int32xn (a mask without a bit still carries one), 1 for every other.
    static int pointWords(int encoding);

    // The one place a plug-in type is created by name: the first descriptor
    // of exactly that name whose factory gives a plug-in. Null when none does.
    static GPlugin* createPlugin(const QString& type, QWidget* parent, const QString& name);

public slots:
    virtual void checkForPartner(QString kind, GPlugin* asking);
    virtual QMenu* getForeignMenu() const;
    // Receives the value of a panel control the client binds to the plug-in.
    virtual void updateCondition(int value);

    // Emits attach with the flag and this plug-in.
    void attachWidget(bool attach);

signals:
    void attach(bool attach, GPlugin* plugin);
    void requestLastFrame();
    void pointSelected(::Int32 point, ::Int32 targetAddr, ::Int32 targetIdx);
    void rangeSelected(QRect range, GPlugin::DataTrigger origin);
    void rangeSelectedTel(::Int32 start, ::Int32 end, ::Int32 targetAddrStart,
                          ::Int32 targetIdxStart, ::Int32 targetAddrEnd, ::Int32 targetIdxEnd);
    void angleSelected(::Int32 range);
    void pathSelected(PathList path, GPlugin::DataTrigger origin);
    void gridSelected(PathList rect, ::Int32 pointsX, ::Int32 pointsY, GPlugin::DataTrigger origin);
    void statusChanged(QString text, int displayTime = -1, int severity = 0);
    void searchPartner(QString name, GPlugin* ptr);
    void sendGenericTelegram(void* tel);
    // Synchronous: the client fills data and text before the emit returns.
    // Each line is "name:address:index" with an optional fourth part.
    void requestParamSnapshot(QStringList lines, DataList& data, QString& text, QString prefix);
    void broadcastData(QString ident, QString data);

protected:
    GPlugin* successor;    // owned
    GPlugin* predecessor;  // borrowed
    QString name;
    const PluginDescriptor* descriptor;
    int index;
};

// 1 for "DesignMarlo" or "Marlo", 2 for "DesignLomvi" or "Lomvi", in any case;
// 0 for anything else.
PLOTDECK_EXPORT int string2DesignMode(QString text);

// Shows the plug-in's tool tip for the mouse position over widget: the tip
// follows the mouse, vanishing when it moves and coming back with the new text
// at the next rest. Lives as long as widget (its Qt parent).
class PLOTDECK_EXPORT MobileToolTip : public QObject {
    Q_OBJECT

public:
    MobileToolTip(const GPlugin* plugin, QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const GPlugin* _plugin;
    QWidget* _widget;
};
