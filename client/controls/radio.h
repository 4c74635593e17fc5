#pragma once
// A Radio is a group of exclusive radio buttons for one server address: the buttons
// stand for 0, 1, 2 ... in the order of the captions, a click sends the button's
// number and the server's value checks the button of that number. GUI thread only.

#include <QString>
#include <Qt>

#include "client/controls/control.h"

class QButtonGroup;
class QWidget;

class Radio : public Control {
    Q_OBJECT
public:
    // choices: captions separated by ':', empty ones kept. flat makes a plain widget
    // instead of a group box titled caption.
    Radio(QString caption, Qt::Orientation orientation, const QString& choices, bool flat,
          QWidget* parent);

    QButtonGroup* getGroup() const { return group; }

private slots:
    void activated(int value);
    void srvVal(int value);

private:
    QButtonGroup* group = nullptr;  // child of the widget
};
