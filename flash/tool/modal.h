#pragma once
// The flashing program's modal dialogs and boxes all run through here, so that
// they reach the suite's one modal seam in a single place. GUI thread only.
//
// Unattended (option a) nobody is there to click: a message that would be a box
// goes to standard error and, with option t, to flashtool.log, and nothing waits.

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
                                          const QString& text, bool unattended);
// One line on standard error and in the trace, line breaks turned into blanks.
void flashReport(const QString& text);
