#pragma once
// The counter displays: Bargraph, a widget of up to four overlapping vertical
// bars with value labels; "Counter Display" (CounterPlugin), up to 33 counters
// of a stream side by side; and "WENDO Counter Display" (WendorawPlugin), six
// raw counters as large numbers and bars. GUI thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "display/framework/gplugin.h"

class QFrame;
class QLabel;
class QTimer;

namespace wendoraw {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor wendorawType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor counterType;
}  // namespace wendoraw

class PLOTDECK_EXPORT Bargraph : public QWidget {
    Q_OBJECT

public:
    explicit Bargraph(QWidget* parent = nullptr);

    // i above 3 is ignored; repaints within 50 ms.
    void setValue(unsigned i, int v);
    void setMaximum(int m) { maximum = m; }
    void updateDelayed();

    int value(int i) const { return values[i]; }
    int barsInUse() const { return used; }
    int getMaximum() const { return maximum; }
    // The bar's label: "50k", "12M", "9999".
    static QString label(int value);
    // Height in pixels of a bar of that value in a widget of that height.
    int barHeight(int i, int height) const;

    // The bars in use and their numbers as they are painted, in widget pixels,
    // bar 0 first. A number stands just above the top of bar 0 and just inside
    // the top of the others, or on the other side of that top when its own side
    // has no room. It is left out where it would leave the widget, touch a
    // number placed before or be crossed by a bar's outline, and when a later
    // bar at least as tall hides its bar. Its rect is the room it is drawn
    // centred in.
    struct BarLabel {
        QRect bar;
        QRect rect;
        QString text;
        bool shown = false;
    };
    std::vector<BarLabel> barLayout(const QFontMetrics& fm) const;

    // Asks for the width of the widest number of a count ("10000k", "2147M",
    // "-9999") with a pixel either side, and makes do with four digits, so that
    // 33 of them still fit on a screen; squeezed, a number wider than the bar
    // is left out. 100 pixels high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int values[4] = {};
    int used = 1;
    int maximum = 65535;
    QTimer* timer;
};

class PLOTDECK_EXPORT CounterPlugin : public GPlugin {
    Q_OBJECT

public:
    CounterPlugin(QWidget* parent, QString name, bool barsVisible, int maximum, bool flag,
                  int channels);
    ~CounterPlugin() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataPhysVal(int phys) override;
    void setDataPhysValNumerator(int numerator) override;
    void setData(const int* data, int count, int index) override;
    virtual QString getType() const { return QStringLiteral("Counter Display"); }
    virtual void setDataPhysVal(double phys);
    virtual void setDataPhysValNumerator(double numerator);

    void setNumChannels(int n);
    int getNumChannels() const { return channels; }
    int counter(int i) const { return counters[i]; }
    double getScale() const { return scale; }
    bool isCounterData() const { return counterData; }
    bool getFlag() const { return flag; }  // stored, no effect
    Bargraph* bar(int i) const { return bars[i]; }
    QLabel* caption(int i) const { return captions[i]; }

public slots:
    void paint();

private:
    void channelCountStep();
    void showChannels(int n);

    QPointer<QFrame> frame;
    Bargraph* bars[33] = {};
    QLabel* captions[33] = {};
    QTimer* timer = nullptr;
    int channels = 33;
    int countAddress = 0;
    int counters[33] = {};
    double scale = 1.0;
    double numerator = 1.0;
    double physVal = 1.0;
    bool autoscale = false;
    int indexMode = 0;
    bool counterData = false;
    bool flag = false;
};

class PLOTDECK_EXPORT WendorawPlugin : public GPlugin {
    Q_OBJECT

public:
    WendorawPlugin(QWidget* parent, QString name, bool showBars);
    ~WendorawPlugin() override;

    QWidget* getWidget() override;
    void init() override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setData(const int* data, int count, int index) override;
    virtual QString getType() const { return QStringLiteral("WENDO Counter Display"); }

    bool isCounterData() const { return counterData; }
    QLabel* valueLabel(int i) const { return values[i]; }
    QLabel* caption(int i) const { return captions[i]; }
    Bargraph* bar(int i) const { return bars[i]; }

private:
    QPointer<QFrame> frame;
    QLabel* values[6] = {};
    QLabel* captions[6] = {};
    Bargraph* bars[6] = {};
    bool counterData = false;
    bool showBars = true;
};
