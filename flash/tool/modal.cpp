#include "flash/tool/modal.h"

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
                                          const QString& text) {
    return qth_critical(parent, title, text, QMessageBox::Ok);
}
