#pragma once
// Symbolic shows one picture out of a table of pictures, each stored for a table
// value: the one nearest to the server's value of its own address. Turning the mouse
// wheel over it sends the value plus or minus a step (1, 10 with Control, times 10
// with Shift). Symbols added without a picture get the built-in smileys, green and
// happy first, red and sad seventh. GUI thread only.

#include <QMap>
#include <QPixmap>

#include "client/controls/control.h"

class QEvent;
class QLabel;

// The seven built-in smileys, 24 by 23 pixels, from green to red.
extern const char* const* const _smileys[7];

class Symbolic : public Control {
    Q_OBJECT
public:
    explicit Symbolic(QWidget* parent);

    // Replaces an earlier picture of the same value. A null pixmap takes the next
    // smiley while fewer than seven symbols exist, and stays empty after that.
    void addSymbol(int value, const QPixmap& pixmap);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* getLabel() const { return label; }
    const QMap<int, QPixmap>& getSymbols() const { return symbols; }

public slots:
    void srvVal(int value);

private:
    QLabel* label;
    QMap<int, QPixmap> symbols;  // by table value, ascending
};
