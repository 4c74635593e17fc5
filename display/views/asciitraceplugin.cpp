/*
 * Turns each incoming block into a line of text at the end of a read-only view. The constructor
 * builds the view and watches its viewport for double clicks, which empty the log through
 * editDblClicked. setData and editDblClicked share hasLines, which tells an untouched document
 * from one whose only line is empty.
 */
#include "display/views/asciitraceplugin.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

GPlugin* asciiTraceFactory(QWidget* parent, QString name) {
    return new AsciiTracePlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor asciiTraceDescriptor(
    QStringLiteral("ASCII Trace Display"),
    QStringLiteral("Prints tracing messages coming from the depth of the Quarn."), 0x1110,
    asciiTraceFactory);

constexpr int RAISED_PANEL = 34;  // QFrame::Panel | QFrame::Raised

}  // namespace

AsciiTracePlugin::AsciiTracePlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &asciiTraceDescriptor), frame(new QFrame(parent)) {
    frame->setFrameStyle(RAISED_PANEL);
    auto* layout = new QVBoxLayout(frame);
    textView = new QPlainTextEdit(frame);
    textView->setReadOnly(true);
    // With this limit the view itself drops its oldest lines.
    textView->setMaximumBlockCount(MAX_LINES);
    layout->addWidget(textView);
    // Mouse events of a scrolling view arrive at its viewport, so a filter on textView itself
    // would miss the double click.
    textView->viewport()->installEventFilter(this);
}

QWidget* AsciiTracePlugin::getWidget() {
    return frame;
}

// A count of zero or less still adds a line, an empty one.
void AsciiTracePlugin::setData(const int* data, int count, int) {
    QString line;
    line.reserve(count > 0 ? count : 0);
    // Only the low byte counts, read as Latin-1: 0x141 gives "A".
    for (int i = 0; i < count; ++i) line.append(QChar(static_cast<uchar>(data[i] & 0xFF)));
    // appendPlainText puts a line into an empty document's one block, so an
    // empty line that follows only empty lines needs a block of its own.
    if (hasLines && textView->document()->isEmpty()) {
        QTextCursor cursor(textView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(line);
    } else {
        textView->appendPlainText(line);
    }
    hasLines = true;
}

void AsciiTracePlugin::editDblClicked(int, int) {
    textView->clear();
    // The next line may again use the document's first block.
    hasLines = false;
}

bool AsciiTracePlugin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QTextCursor at = textView->cursorForPosition(static_cast<QMouseEvent*>(event)->pos());
        editDblClicked(at.blockNumber(), at.positionInBlock());
        // Consumed here, so the view does not also select a word.
        return true;
    }
    return GPlugin::eventFilter(watched, event);
}
