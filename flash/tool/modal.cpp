#include "flash/tool/modal.h"

#include <QDialog>

int flashExecDialog(QDialog* dialog) {
    return dialog->exec();
}

QMessageBox::StandardButton flashWarning(QWidget* parent, const QString& title,
                                         const QString& text) {
    return QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton flashQuestion(QWidget* parent, const QString& title,
                                          const QString& text,
                                          QMessageBox::StandardButtons buttons) {
    return QMessageBox::question(parent, title, text, buttons);
}

QMessageBox::StandardButton flashCritical(QWidget* parent, const QString& title,
                                          const QString& text) {
    return QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
