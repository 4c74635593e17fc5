#pragma once
// The flashing program's modal dialogs and boxes all run through here, so that
// they reach the suite's one modal seam in a single place. GUI thread only.

#include <QMessageBox>

class QDialog;
class QWidget;

int flashExecDialog(QDialog* dialog);
QMessageBox::StandardButton flashWarning(QWidget* parent, const QString& title,
                                         const QString& text);
QMessageBox::StandardButton flashQuestion(QWidget* parent, const QString& title,
                                          const QString& text,
                                          QMessageBox::StandardButtons buttons);
QMessageBox::StandardButton flashCritical(QWidget* parent, const QString& title,
                                          const QString& text);
