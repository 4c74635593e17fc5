#pragma once
// Two controls without a widget of their own that drive server parameters for a panel.
// A ConstVal holds a constant for its address and sends it on every connection, or,
// given key bindings, sends a binding's value each time the user enters that key
// binding of the main window. A Translate looks every value the server reports for its
// address up in a value table and sends what it finds to its named address "Target".
// GUI thread only.

#include <QString>
#include <vector>

#include "client/controls/control.h"

class QWidget;

class ConstVal : public Control {
    Q_OBJECT
public:
    // keys: a value per key binding, separated by ':'; a part that is no decimal
    // number (an empty one too) makes its binding send nothing.
    ConstVal(QString caption, QWidget* parent, QString keys);

    // The last value the server reported, or the constant before any.
    int getReceivedValue() const override;
    const std::vector<int>& getBindingValues() const { return bindingValues; }

public slots:
    // With key bindings nothing: the constant is sent only by a binding.
    void clientConnected() override;
    virtual void sendKeyBinding(int key);

private slots:
    void srvVal(int value);

private:
    int receivedValue = 0;
    bool hasReceived = false;
    std::vector<int> bindingValues;
};

class Translate : public Control {
    Q_OBJECT
public:
    // table: an enumeration text whose captions are the decimal numbers to send.
    Translate(QWidget* parent, QString table);

private slots:
    void srvVal(int value);

private:
    QString table;
};
