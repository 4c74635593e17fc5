#pragma once
// AsciiTracePlugin ("ASCII Trace Display") shows a channel whose words carry
// characters as a growing log: each block becomes one line of the low bytes of
// its words. The log keeps the latest 50000 lines; a double click clears it.
// Blocks end here. GUI thread only.

#include "display/framework/gplugin.h"

class QFrame;
class QPlainTextEdit;

class PLOTDECK_EXPORT AsciiTracePlugin : public GPlugin {
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 50000;

    // The frame is built in parent and goes with it, not with the plug-in.
    AsciiTracePlugin(QWidget* parent, QString name);

    QWidget* getWidget() override;
    int getStretch() override { return 10; }
    void init() override {}  // the log stays; nothing is passed on
    void setData(const int* data, int count, int index) override;

    QPlainTextEdit* getTextView() const { return textView; }

public slots:
    // Clears the log; a double click anywhere in the text calls it.
    void editDblClicked(int para, int pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* frame;
    QPlainTextEdit* textView;
    bool hasLines = false;  // the document's first block holds a line
};
