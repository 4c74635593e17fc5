#pragma once
// DebugViewPlugin ("Metadata Debugger") shows every metadata value that
// reaches it, enumerations by name, and measures the data stream: start index
// of the last block, highest index seen, data rate and rate of
// discontinuities, smoothed and refreshed every 200 ms. Every call passes on
// to the successor unchanged, so it may stand anywhere in a chain. GUI thread only.

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

#include "display/framework/gplugin.h"

class QLineEdit;
class QPushButton;
class QTimer;

class PLOTDECK_EXPORT DebugViewPlugin : public GPlugin {
    Q_OBJECT

public:
    // The shown fields, in the order of the grid.
    enum Field {
        RangeX,
        OffsetX,
        UnitX,
        PhysX,
        RangeY,
        OffsetY,
        PhysY,
        OffsetVal,
        UnitVal,
        PhysVal,
        Order,
        Trigger,
        Encoding,
        Rotation,
        Index,
        MaxIndex,
        DataRate,
        ErrorRate,
        FieldCount
    };

    // The frame is built in parent and deleted with the plug-in.
    DebugViewPlugin(QWidget* parent, QString name);
    ~DebugViewPlugin() override;

    QWidget* getWidget() override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataBinning(int binning) override;
    void setDataRangeX(int v) override;
    void setDataRangeY(int v) override;
    void setDataOffsetX(int v) override;
    void setDataOffsetY(int v) override;
    void setDataOffsetVal(int v) override;
    void setDataPhysX(int v) override;
    void setDataPhysY(int v) override;
    void setDataPhysVal(int v) override;
    void setDataTrigger(GPlugin::DataTrigger trigger) override;
    void setDataRotation(int v) override;
    void setDataUnitX(int v) override;
    void setDataUnitVal(int v) override;
    void setData(const int* data, int count, int index) override;

    QString fieldText(Field f) const;
    QPushButton* getClearButton() const { return clearButton; }
    // The refresh for elapsedMs since the previous one; updateDisplay passes
    // the time its clock measured.
    void refresh(qint64 elapsedMs);

    // The integer's decimal digits without a thousands separator (a dot would
    // read as the decimal point the other fields use): 1953125, -1000000.
    static QString integerText(long long value);
    static QString orderName(int order);
    static QString encodingName(int encoding);
    static QString triggerName(int trigger);

public slots:
    void clear();
    void updateDisplay();

private:
    void show(Field f, const QString& text);

    QPointer<QFrame> frame;  // gone with the parent when that goes first
    QPushButton* clearButton;
    QLineEdit* fields[FieldCount];
    QElapsedTimer rateClock;
    QTimer* refreshTimer;
    int initCount = 0;
    int wordCount = 0;
    int wordsOfPoint = 1;  // words of a point: Int32xn blocks count points
    int errorCount = 0;
    int lastIndex = 0;
    int lastCount = 0;
    int maxIndex = 0;
    double dataRate = 0;
    double errorRate = 0;
    bool firstBlock = true;
};
