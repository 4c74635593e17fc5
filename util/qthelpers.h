#pragma once
// Small Qt helpers shared by every GUI part of the suite, the text form of
// device serial numbers read back, a child process that outlives its object,
// and the one modal seam. GUI thread only.
//
// The modal seam
// --------------
// Every modal interaction of the suite runs through these calls instead of
// Qt's own, so that a test can answer it without anything blocking in exec():
//
//   int qth_execDialog(QDialog*)                 instead of QDialog::exec (QMessageBox too)
//   qth_information/_question/_warning/_critical instead of the static QMessageBox calls
//   qth_getOpenFileName(s)/_getSaveFileName/_getExistingDirectory
//                                                instead of the static QFileDialog calls
//   QAction* qth_execMenu(QMenu*, QPoint)        instead of QMenu::exec
//
// With no responder installed each call runs the real dialog. A test installs
// a responder, a std::function<void(QthModalRequest&)>, for a scope with
//
//   QthResponderScope scope([&](QthModalRequest& r) { r.clickButton(QMessageBox::Yes); });
//
// The responder is called instead of exec(). It sees what the user would see:
// `kind`, `title` (window or menu title), `text` (message text, the dialog's
// label texts, or the start folder of a file dialog), `choices` (button texts,
// the name filters of a file dialog, or the menu's action texts with submenu
// entries as "Submenu > Entry") and `widget` (the dialog, box or menu itself,
// null for file dialogs), and answers through the request: clickButton() for
// dialogs and boxes, accept()/reject()/done() for dialogs, selectFiles() for file
// dialogs, triggerAction() for menus. A responder that answers nothing cancels:
// the dialog is rejected, a box returns NoButton, a file dialog returns nothing
// and a menu returns null. Mnemonic ampersands and shortcut texts are left out
// of every text a responder sees or names.

#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "util/marloutil_export.h"

class QAction;
class QColor;
class QLayout;
class QLineEdit;
class QMenu;
class QPoint;
class QSpinBox;
class QWidget;

// ---- Qt helpers ----

// Latin-1 (other characters become '?'), cut at the first NUL.
MARLOUTIL_EXPORT std::string qth_q2s(const QString& text);
// Paints the widget's foreground or background role in all colour groups; an
// invalid colour as background also turns the automatic background filling off.
MARLOUTIL_EXPORT void qth_setWidgetColor(QWidget* widget, const QColor& color, bool foreground);
// A spin box child of parent, which owns it.
MARLOUTIL_EXPORT QSpinBox* qth_makeSpinBox(int minimum, int maximum, int step, QWidget* parent);
// All four margins to margin; spacing to spacing, or to margin when spacing < 0.
MARLOUTIL_EXPORT void qth_setLayoutParams(QLayout* layout, int margin, int spacing);
// The least width at which edit shows text whole: the text, the room the edit
// keeps beside it (its text margins, 2 pixels a side and one for the cursor) and
// the frame its style draws. For a minimum width from the widest value a field
// can show.
MARLOUTIL_EXPORT int qth_fieldWidthFor(const QLineEdit* edit, const QString& text);
// Icon from built-in XPM data; the second image (optional) for the disabled mode.
MARLOUTIL_EXPORT QIcon qth_makeIcon(const char* const* normal,
                                    const char* const* disabled = nullptr);

// Display text of an SI prefix letter: empty for ' ' and 'X', "µ" for 'u' and
// 0xB5, "?" for a character that is no prefix letter.
MARLOUTIL_EXPORT QString algoGetPrintablePrefix(char prefix);

// Reads a device serial number as an operator types it or as algoRenderSerial
// writes it (blanks anywhere, letters in either case). 0, *valid false and a
// blank variant for a text that is no serial number.
MARLOUTIL_EXPORT unsigned algoParseSerial(const QString& text, bool* valid = nullptr,
                                          QChar* variant = nullptr);

// A child process whose object may be destroyed while the child goes on
// running. The child starts in a session of its own (no controlling terminal,
// not in the parent's process group) and with SIGPIPE ignored, so the parent's
// signals do not reach it and writes to its closed output pipes fail instead of
// killing it.
class MARLOUTIL_EXPORT SurvivingProcess : public QProcess {
    Q_OBJECT
public:
    explicit SurvivingProcess(QObject* parent = nullptr);
    ~SurvivingProcess() override;

protected:
    void setupChildProcess() override;
};

// ---- The modal seam ----

class MARLOUTIL_EXPORT QthModalRequest {
public:
    enum Kind { Dialog, MessageBox, OpenFile, OpenFiles, SaveFile, Directory, Menu };

    Kind kind = Dialog;
    QString title;
    QString text;
    QStringList choices;
    QWidget* widget = nullptr;

    // Dialog, MessageBox: clicks the enabled button with that text, as the user
    // would (so the dialog's own wiring runs). False when there is none.
    bool clickButton(const QString& text);
    // MessageBox: clicks the box's standard button. False when it has none.
    bool clickButton(QMessageBox::StandardButton button);
    // Dialog: ends it through its own accept(), reject() or done().
    void accept();
    void reject();
    void done(int result);
    // File dialogs: the chosen paths (one for all kinds but OpenFiles) and,
    // optionally, the chosen name filter.
    void selectFiles(const QStringList& paths, const QString& filter = QString());
    // Menu: the enabled action at that path ("Entry" or "Submenu > Entry") is
    // chosen: it is triggered and the menus emit triggered(), as on a click.
    // False (nothing chosen) when it is missing or disabled.
    bool triggerAction(const QString& path);
    QAction* findAction(const QString& path) const;

    // The answer, read by the seam.
    QStringList selectedFiles;
    QString selectedFilter;
    QAction* chosenAction = nullptr;
};

using QthModalResponder = std::function<void(QthModalRequest&)>;

// Installs the responder (an empty function restores the real dialogs) and
// returns the one it replaces.
MARLOUTIL_EXPORT QthModalResponder qth_setModalResponder(QthModalResponder responder);

// Installs a responder for its own lifetime and puts the previous one back.
class MARLOUTIL_EXPORT QthResponderScope {
public:
    explicit QthResponderScope(QthModalResponder responder);
    ~QthResponderScope();
    QthResponderScope(const QthResponderScope&) = delete;
    QthResponderScope& operator=(const QthResponderScope&) = delete;

private:
    QthModalResponder _previous;
};

// The result QDialog::exec would give; for a QMessageBox the value its exec
// gives (the standard button, or an index for buttons of its own).
MARLOUTIL_EXPORT int qth_execDialog(QDialog* dialog);

MARLOUTIL_EXPORT QMessageBox::StandardButton qth_information(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
MARLOUTIL_EXPORT QMessageBox::StandardButton qth_question(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes |
                                                                        QMessageBox::No),
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
MARLOUTIL_EXPORT QMessageBox::StandardButton qth_warning(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
MARLOUTIL_EXPORT QMessageBox::StandardButton qth_critical(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

MARLOUTIL_EXPORT QString qth_getOpenFileName(QWidget* parent, const QString& caption,
                                             const QString& dir = QString(),
                                             const QString& filter = QString(),
                                             QString* selectedFilter = nullptr,
                                             QFileDialog::Options options = {});
MARLOUTIL_EXPORT QStringList qth_getOpenFileNames(QWidget* parent, const QString& caption,
                                                  const QString& dir = QString(),
                                                  const QString& filter = QString(),
                                                  QString* selectedFilter = nullptr,
                                                  QFileDialog::Options options = {});
MARLOUTIL_EXPORT QString qth_getSaveFileName(QWidget* parent, const QString& caption,
                                             const QString& dir = QString(),
                                             const QString& filter = QString(),
                                             QString* selectedFilter = nullptr,
                                             QFileDialog::Options options = {});
MARLOUTIL_EXPORT QString
qth_getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString(),
                         QFileDialog::Options options = QFileDialog::ShowDirsOnly);

// The chosen action, or null when the menu was dismissed.
MARLOUTIL_EXPORT QAction* qth_execMenu(QMenu* menu, const QPoint& globalPos, QAction* at = nullptr);
