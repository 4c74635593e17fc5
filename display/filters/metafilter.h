#pragma once
// "Meta Data Filter" of the filter collection: shows the last value of fifteen
// metadata items on their way through the chain and, while its override is on,
// blocks them from upstream and passes on only what the user enters, what
// "Raw" sets and what options set. Data passes unchanged. GUI thread only.

#include <QPointer>
#include <QString>

#include "display/framework/gplugin.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

class PLOTDECK_EXPORT MetaFilter : public GPlugin {
    Q_OBJECT

public:
    // The items in the order of the combo box.
    enum Item {
        Order,
        Encoding,
        Binning,
        RangeX,
        RangeY,
        OffsetX,
        OffsetY,
        PhysX,
        PhysY,
        PhysVal,
        Trigger,
        Rotation,
        UnitX,
        UnitVal,
        OffsetVal,
        ItemCount
    };

    MetaFilter(QWidget* parent, QString name);
    ~MetaFilter() override;

    QWidget* getWidget() override;
    // "raw" (1), "override", "dataoffsetx", "dataoffsety", "dataoffsetval",
    // "dataphysx", "dataphysy", "dataphysval".
    void setOption(QString key, QString value) override;
    // Stops here: the chain behind keeps what this filter gave it.
    void init() override;
    void setDataOrder(GPlugin::DataOrder v) override { upstream(Order, v); }
    void setDataEncoding(GPlugin::DataEncoding v) override { upstream(Encoding, v); }
    void setDataBinning(int v) override { upstream(Binning, v); }
    void setDataRangeX(int v) override { upstream(RangeX, v); }
    void setDataRangeY(int v) override { upstream(RangeY, v); }
    void setDataOffsetX(int v) override { upstream(OffsetX, v); }
    void setDataOffsetY(int v) override { upstream(OffsetY, v); }
    void setDataOffsetVal(int v) override { upstream(OffsetVal, v); }
    void setDataPhysX(int v) override { upstream(PhysX, v); }
    void setDataPhysY(int v) override { upstream(PhysY, v); }
    void setDataPhysVal(int v) override { upstream(PhysVal, v); }
    void setDataTrigger(GPlugin::DataTrigger v) override { upstream(Trigger, v); }
    void setDataRotation(int v) override { upstream(Rotation, v); }
    void setDataUnitX(int v) override { upstream(UnitX, v); }
    void setDataUnitVal(int v) override { upstream(UnitVal, v); }

    // The tool tip of an item, as the value edit shows it.
    static QString toolTip(int item);

    bool isOverride() const { return override_; }
    int getCurrentItem() const { return current; }
    int value(int item) const { return values[item]; }
    QCheckBox* overrideBox() const { return check; }
    QPushButton* rawButton() const { return raw; }
    QComboBox* itemBox() const { return combo; }
    QLineEdit* valueEdit() const { return edit; }

public slots:
    void changeEnable(bool on);
    void changeMeta(int item);
    void changeMetaData();
    void changeRaw();

private:
    void upstream(Item item, int v);
    // Stores v as the item's value and passes it on.
    void send(int item, int v);
    void overrideOn();

    QPointer<QFrame> frame;
    QCheckBox* check = nullptr;
    QPushButton* raw = nullptr;
    QComboBox* combo = nullptr;
    QLineEdit* edit = nullptr;
    bool override_ = false;
    int current = 0;
    int values[ItemCount] = {};
    unsigned seen = 0;  // the items that have a value, one bit each
};
