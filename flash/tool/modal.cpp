#include "flash/tool/modal.h"

#include <cstdio>

#include "base/trace.h"
#include "util/qthelpers.h"

int flashExecDialog(QDialog* dialog) {
    return qth_execDialog(dialog);
}

QMessageBox::StandardButton flashWarning(QWidget* parent, const QString& title,
                                         const QString& text) {
    return qth_warning(parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton flashQuestion(QWidget* parent, const QString& title,
                                          const QString& text,
                                          QMessageBox::StandardButtons buttons) {
    return qth_question(
        parent, title, text, buttons,
        buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton);
}

QMessageBox::StandardButton flashCritical(QWidget* parent, const QString& title,
                                          const QString& text, bool unattended) {
    if (unattended) {
        flashReport(text);
        return QMessageBox::Ok;
    }
    return qth_critical(parent, title, text, QMessageBox::Ok);
}

void flashReport(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    // Only where option t opened the trace file; as an information line, since
    // an error line would be copied to standard output as well. It ends its
    // lines with its own full stop.
    if (line.endsWith(QLatin1Char('.'))) line.chop(1);
    traceTrace("%s", line.toLocal8Bit().constData());
}
