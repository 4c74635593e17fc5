#pragma once
// A Check is a check box bound to its own server address: checking it sends the on
// value, unchecking the off value, each after the values of its secondaries (further
// named addresses of the control). It shows the server's value of its own address as
// checked or not and is disabled while the named address "Lock" reports 1. GUI
// thread only.

#include <QList>
#include <QString>

#include "client/controls/control.h"

class QCheckBox;
class QWidget;

class Check : public Control {
    Q_OBJECT
public:
    struct Secondary {
        QString name;
        int onValue;
        int offValue;
    };

    Check(QString caption, QWidget* parent, QString accel);

    // Shows the box checked when on equals the current value; sends nothing.
    void setData(int on, int off);
    void addSecondary(QString name, int onValue, int offValue);
    // "yes" while the current value is the on value, else "no".
    QString getText() const override;
    QCheckBox* getBox() const { return box; }

private slots:
    void toggled(bool on);
    void srvVal(int value);
    void sendSecondaries(bool on, bool force);
    void special(const QString& name, int value);

private:
    void showChecked(bool on);

    QCheckBox* box = nullptr;  // owned by the parent widget
    bool suppressSend = false;
    int onValue = 1;
    int offValue = 0;
    QList<Secondary> secondaries;
};
