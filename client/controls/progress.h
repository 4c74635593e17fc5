#pragma once
// Progress is a horizontal bar from 0 to a maximum that shows the server's value of
// its primary address. Its looks are fixed when it is made: the colour of the filled
// part (one colour, "top,bottom" for a vertical gradient, or one of "red", "orange",
// "yellow" and "green" with their designed shades), the background colour and a
// format keyword ("percent", "value", another text for the bar's own format, empty
// for no text). It never sends. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QProgressBar;

// The style sheet of every bar: %1 background, %2 top and %3 bottom colour of the
// filled part. Its "#variable" rules reach only a bar of that object name.
extern const QString styleSheetProgressBar;

class Progress : public Control {
    Q_OBJECT
public:
    // An empty background is "#484848".
    Progress(int maxVal, const QString& colorSpec, const QString& format, const QString& background,
             QWidget* parent);

    QProgressBar* getBar() const { return bar; }

public slots:
    // A value above the maximum fills the bar, one below 0 leaves it empty; the
    // text shows the value itself either way.
    void srvVal(int value);

private:
    void evaluateColor();
    void evaluateFormat();

    QProgressBar* bar;
    QString colorSpec;
    QString background;
    QString format;
};
