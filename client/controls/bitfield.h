#pragma once
// A Bitfield is a grid of check boxes, each standing for one bit of the value at the
// control's own server address: the server's value sets every box from its bit, and a
// click sends the whole value with the clicked boxes' bits. The boxes come from a text
// of captions and bit numbers or from a run of consecutive bits, laid out in strips
// (columns, or rows when horizontal). Bit numbers count modulo 32. GUI thread only.

#include <QList>
#include <QString>

#include "client/controls/control.h"

class QCheckBox;
class QGridLayout;
class QWidget;

class Bitfield : public Control {
    Q_OBJECT
public:
    struct BitCheck {
        int bit;  // 0 to 31
        QCheckBox* box;
    };

    // bits: entries separated by ':', each "caption=bit" or a bare caption whose bit
    // is its position; empty entries give boxes without text. strips below 1 count as 1.
    Bitfield(QString caption, QWidget* parent, bool horizontal, int strips, QString bits);
    // The boxes for bits start to start + count - 1, captioned offset + bit.
    Bitfield(QString caption, QWidget* parent, bool horizontal, int strips, int start, int count,
             int offset);

    const QList<BitCheck>& getBitChecks() const { return bitChecks; }
    QGridLayout* getGrid() const;

private slots:
    void onToggle();
    void srvVal(int value);

private:
    void initialize(QWidget* parent, bool horizontal, int strips, const QString& bits);

    bool suppressSend = false;
    QList<BitCheck> bitChecks;
};
