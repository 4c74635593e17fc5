#pragma once
// Walker turns cursor keys into step commands: up to four key pairs (arrows,
// page keys, Home/End), each with a choice of target. While its panel has the
// keyboard focus, which the "Focus" LED shows, a key of a pair sends 1 to the named
// address of the chosen target followed by "+" or "-"; every other key is
// swallowed. The targets are the control's "Connect" names, given in pairs ("X+",
// "X-", "Y+", ...); the rows are built once the builder has added them. GUI thread
// only.

#include <QList>
#include <QString>
#include <QStringList>

#include "client/controls/control.h"

class Led;
class QComboBox;
class QEvent;

class Walker : public Control {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 4;

    // targets is the number of key rows (at most 4).
    Walker(QString caption, QWidget* parent, int targets);

    // The target of row 0; empty while there are no rows.
    QString getText() const override;
    QString getDisplayedValue() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    int getRowCount() const { return rowCount; }
    QStringList getTargets() const { return targets; }
    // Null before initialize() has run and for rows beyond the count.
    QComboBox* getRowChoice(int row) const {
        return row >= 0 && row < choices.size() ? choices[row] : nullptr;
    }
    Led* getLed() const { return led; }

public slots:
    void initialize();

private:
    QStringList targets;
    QList<QComboBox*> choices;
    Led* led = nullptr;
    int rowCount;
    bool initialized = false;
};
