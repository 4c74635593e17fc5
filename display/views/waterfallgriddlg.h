#pragma once
// The small widgets around the frame image: WaterfallGridDlg sets the point
// counts of the grid selection, ColorGauge shows the colour table from the
// low end at the bottom to the high end at the top, and GaugeLabel is the
// length scale bar. GUI thread only.

#include <QDialog>
#include <QString>
#include <QWidget>

#include "display/plotdeck_export.h"

class QCheckBox;
class UnitEdit;
class Waterfall;

class PLOTDECK_EXPORT WaterfallGridDlg : public QDialog {
    Q_OBJECT

public:
    // name is not used.
    WaterfallGridDlg(QWidget* parent, QString name);

    UnitEdit* getPointsXEdit() const { return pointsXEdit; }
    UnitEdit* getPointsYEdit() const { return pointsYEdit; }
    QCheckBox* getFixCheck() const { return fixCheck; }

signals:
    void pointsXChanged(int points);
    void pointsYChanged(int points);
    void fixXyOn(bool on);

public slots:
    // Shows the count without emitting anything.
    void setPointsX(int points);
    void setPointsY(int points);
    // Emits both counts that read.
    void init();
    void close();
    void lePointsXChanged(QString str);
    void lePointsYChanged(QString str);
    void lePointsXReturn();
    void lePointsYReturn();
    void fixXyToggled(bool on);

private:
    void showQuietly(UnitEdit* edit, int points);

    UnitEdit* pointsXEdit = nullptr;
    UnitEdit* pointsYEdit = nullptr;
    QCheckBox* fixCheck = nullptr;
    bool quiet = false;
};

class PLOTDECK_EXPORT ColorGauge : public QWidget {
    Q_OBJECT

public:
    ColorGauge(QWidget* parent, const Waterfall* waterfall);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Waterfall* waterfall;
};

class PLOTDECK_EXPORT GaugeLabel : public QWidget {
    Q_OBJECT

public:
    explicit GaugeLabel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
