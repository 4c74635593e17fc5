#include "util/qthelpers.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "base/algo.h"

// ---- Qt helpers ----

std::string qth_q2s(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData());  // stops at the first NUL
}

void qth_setWidgetColor(QWidget* widget, const QColor& color, bool foreground) {
    QPalette palette = widget->palette();
    const QPalette::ColorRole role =
        foreground ? widget->foregroundRole() : widget->backgroundRole();
    palette.setBrush(role, QBrush(color));
    widget->setPalette(palette);
    if (!foreground) widget->setAutoFillBackground(color.isValid());
}

QSpinBox* qth_makeSpinBox(int minimum, int maximum, int step, QWidget* parent) {
    QSpinBox* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    return box;
}

void qth_setLayoutParams(QLayout* layout, int margin, int spacing) {
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing < 0 ? margin : spacing);
}

int qth_fieldWidthFor(const QLineEdit* edit, const QString& text) {
    const QMargins margins = edit->textMargins();
    const int inner =
        edit->fontMetrics().horizontalAdvance(text) + 5 + margins.left() + margins.right();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.state |= QStyle::State_Sunken;
    const QSize outer = edit->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(inner, edit->sizeHint().height()), edit);
    return std::max(outer.width(), edit->minimumSizeHint().width());
}

QIcon qth_makeIcon(const char* const* normal, const char* const* disabled) {
    QIcon icon;
    icon.addPixmap(QPixmap(normal), QIcon::Normal, QIcon::Off);
    if (disabled) icon.addPixmap(QPixmap(disabled), QIcon::Disabled, QIcon::Off);
    return icon;
}

QString algoGetPrintablePrefix(char prefix) {
    return QString::fromUtf8(algoGetPrintablePrefixL1(prefix));
}

// ---- Serial numbers ----

namespace {

bool isLetter(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

// The one-letter layout: a letter, a two-digit and a four-digit number.
unsigned packOneLetter(unsigned letter, unsigned two, unsigned four) {
    return ((two & 0xF0u) << 24) | ((four & 0xF000u) << 12) | ((letter & 0xFFu) << 16) |
           ((two & 0x0Fu) << 12) | (four & 0xFFFu);
}

// The two-letter layout: two letters and a six-digit number.
unsigned packTwoLetters(unsigned first, unsigned second, unsigned number) {
    return 0xC0000000u | ((number & 0xFC000u) << 10) | (((first - 'A') & 0x1Fu) << 19) |
           (((second - 'A') & 0x1Fu) << 14) | (number & 0x3FFFu);
}

bool inHexRange(unsigned v) {
    return v >= 0xD00000u && v <= 0xFFFFFFu;
}

}  // namespace

unsigned algoParseSerial(const QString& input, bool* valid, QChar* variant) {
    QString text = input;
    text.remove(QLatin1Char(' '));
    bool isDec = false;
    bool isHex = false;
    const unsigned dec = text.toUInt(&isDec, 10);
    const unsigned hex = text.toUInt(&isHex, 16);
    const QChar first = text.size() > 0 ? text.at(0).toUpper() : QChar(' ');
    const QChar second = text.size() > 1 ? text.at(1).toUpper() : QChar(' ');

    unsigned value = 0;
    bool ok = false;
    QChar kind(' ');
    if (text.size() == 6) {
        if (isHex && inHexRange(hex)) {
            value = hex;
            ok = true;
            kind = first;
        }
    } else if (text.size() == 7) {
        if (isDec && dec >= 1001000u && dec <= 1201999u) {
            value = dec;
            ok = true;
        } else if (text.startsWith(QLatin1Char('0')) && isHex && inHexRange(hex)) {
            value = hex;
            ok = true;
            kind = second;
        } else if (isLetter(first)) {
            bool twoOk = false;
            bool fourOk = false;
            const unsigned two = text.mid(1, 2).toUInt(&twoOk, 10);
            const unsigned four = text.mid(3, 4).toUInt(&fourOk, 10);
            if (twoOk && fourOk) {
                value = packOneLetter(first.unicode(), two, four);
                ok = true;
                kind = first;
            }
            char bits[33];
            for (int i = 0; i < 32; ++i) bits[i] = (value >> (31 - i)) & 1u ? '1' : '0';
            bits[32] = '\0';
            std::printf("number(3): 0x%08x %s\n", value, bits);
        }
    } else if (text.size() == 8) {
        bool numberOk = false;
        const unsigned number = text.mid(2, 6).toUInt(&numberOk, 10);
        if (isLetter(first) && isLetter(second) && numberOk && number <= 999999u) {
            value = packTwoLetters(first.unicode(), second.unicode(), number);
            ok = true;
            kind = first;
        }
    } else if (text.size() == 12 && text.startsWith(QLatin1String("RAXI1201000")) &&
               text.at(11) >= QLatin1Char('1') && text.at(11) <= QLatin1Char('8')) {
        value = static_cast<unsigned>(text.at(11).unicode() - '0');
        ok = true;
        kind = QLatin1Char('E');
    }
    if (valid) *valid = ok;
    if (variant) *variant = kind;
    return value;
}

// ---- Surviving process ----

SurvivingProcess::SurvivingProcess(QObject* parent) : QProcess(parent) {}

SurvivingProcess::~SurvivingProcess() {
    // The base destructor kills and reaps a running child; telling it the
    // child has already gone lets the child live on.
    setProcessState(QProcess::NotRunning);
}

void SurvivingProcess::setupChildProcess() {
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
}

// ---- The modal seam ----

namespace {

QthModalResponder& responderSlot() {
    static QthModalResponder responder;
    return responder;
}

// The text as the user reads it: no mnemonic ampersands, no shortcut part.
QString plainText(QString text) {
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) text.truncate(tab);
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out.append(text.at(i));
    }
    return out;
}

const QString kMenuSeparator = QStringLiteral(" > ");

void collectMenuChoices(const QMenu* menu, const QString& prefix, QStringList* out) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QString name = prefix + plainText(action->text());
        out->append(name);
        if (action->menu()) collectMenuChoices(action->menu(), name + kMenuSeparator, out);
    }
}

}  // namespace

bool QthModalRequest::clickButton(const QString& text) {
    if (!widget || (kind != Dialog && kind != MessageBox)) return false;
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        if (button->isEnabled() && plainText(button->text()) == text) {
            button->click();
            return true;
        }
    }
    return false;
}

bool QthModalRequest::clickButton(QMessageBox::StandardButton which) {
    QMessageBox* box = qobject_cast<QMessageBox*>(widget);
    if (!box || kind != MessageBox) return false;
    QAbstractButton* button = box->button(which);
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

void QthModalRequest::accept() {
    if (QDialog* dialog = qobject_cast<QDialog*>(widget)) dialog->accept();
}

void QthModalRequest::reject() {
    if (QDialog* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
}

void QthModalRequest::done(int result) {
    if (QDialog* dialog = qobject_cast<QDialog*>(widget)) dialog->done(result);
}

void QthModalRequest::selectFiles(const QStringList& paths, const QString& filter) {
    selectedFiles = paths;
    selectedFilter = filter;
}

QAction* QthModalRequest::findAction(const QString& path) const {
    const QMenu* menu = qobject_cast<const QMenu*>(widget);
    if (kind != Menu || !menu) return nullptr;
    const QStringList parts = path.split(kMenuSeparator);
    QAction* found = nullptr;
    for (const QString& part : parts) {
        if (!menu) return nullptr;
        found = nullptr;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible() &&
                plainText(action->text()) == part) {
                found = action;
                break;
            }
        }
        if (!found) return nullptr;
        menu = found->menu();
    }
    return found;
}

bool QthModalRequest::triggerAction(const QString& path) {
    QAction* action = findAction(path);
    if (!action || action->menu() || !action->isEnabled()) return false;
    // Every submenu on the way must be enabled too, as a user has to pass it.
    const QStringList parts = path.split(kMenuSeparator);
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix += (i ? kMenuSeparator : QString()) + parts.at(i);
        if (!findAction(prefix)->isEnabled()) return false;
    }
    // The menus hear their action's trigger and emit their own triggered().
    action->activate(QAction::Trigger);
    chosenAction = action;
    return true;
}

QthModalResponder qth_setModalResponder(QthModalResponder responder) {
    QthModalResponder previous = std::move(responderSlot());
    responderSlot() = std::move(responder);
    return previous;
}

QthResponderScope::QthResponderScope(QthModalResponder responder)
    : _previous(qth_setModalResponder(std::move(responder))) {}

QthResponderScope::~QthResponderScope() {
    qth_setModalResponder(std::move(_previous));
}

int qth_execDialog(QDialog* dialog) {
    const QthModalResponder& responder = responderSlot();
    if (!responder) return dialog->exec();

    QthModalRequest request;
    request.widget = dialog;
    request.title = dialog->windowTitle();
    if (QMessageBox* box = qobject_cast<QMessageBox*>(dialog)) {
        request.kind = QthModalRequest::MessageBox;
        request.text = box->text();
        for (QAbstractButton* button : box->buttons())
            request.choices.append(plainText(button->text()));
    } else {
        request.kind = QthModalRequest::Dialog;
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty()) labels.append(plainText(label->text()));
        request.text = labels.join(QLatin1Char('\n'));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            request.choices.append(plainText(button->text()));
    }

    // exec() starts from a cleared result and ends with finished(); a dialog
    // the responder did not end is rejected, as if the user closed it.
    dialog->setResult(0);
    bool finished = false;
    int result = 0;
    QPointer<QDialog> guard(dialog);
    const QMetaObject::Connection watch =
        QObject::connect(dialog, &QDialog::finished, [&finished, &result](int code) {
            finished = true;
            result = code;
        });
    QthModalResponder call = responder;  // the responder may replace itself
    call(request);
    if (guard && !finished) dialog->reject();
    if (guard) QObject::disconnect(watch);
    return result;
}

namespace {

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    qth_execDialog(&box);
    return box.standardButton(box.clickedButton());
}

}  // namespace

QMessageBox::StandardButton qth_information(QWidget* parent, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
    return showBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton qth_question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
    return showBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton qth_warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    return showBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton qth_critical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
    return showBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

namespace {

// Asks the responder for paths; the caller knows a responder is installed.
QStringList askFiles(QthModalRequest::Kind kind, const QString& caption, const QString& dir,
                     const QString& filter, QString* selectedFilter) {
    QthModalRequest request;
    request.kind = kind;
    request.title = caption;
    request.text = dir;
    if (!filter.isEmpty()) request.choices = filter.split(QStringLiteral(";;"));
    QthModalResponder call = responderSlot();
    call(request);
    if (selectedFilter && !request.selectedFiles.isEmpty() && !request.selectedFilter.isEmpty())
        *selectedFilter = request.selectedFilter;
    return request.selectedFiles;
}

QString firstOf(const QStringList& list) {
    return list.isEmpty() ? QString() : list.first();
}

}  // namespace

QString qth_getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options options) {
    if (!responderSlot())
        return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
    return firstOf(askFiles(QthModalRequest::OpenFile, caption, dir, filter, selectedFilter));
}

QStringList qth_getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QString* selectedFilter,
                                 QFileDialog::Options options) {
    if (!responderSlot())
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
    return askFiles(QthModalRequest::OpenFiles, caption, dir, filter, selectedFilter);
}

QString qth_getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options options) {
    if (!responderSlot())
        return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
    return firstOf(askFiles(QthModalRequest::SaveFile, caption, dir, filter, selectedFilter));
}

QString qth_getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) {
    if (!responderSlot()) return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    return firstOf(askFiles(QthModalRequest::Directory, caption, dir, QString(), nullptr));
}

QAction* qth_execMenu(QMenu* menu, const QPoint& globalPos, QAction* at) {
    if (!responderSlot()) return menu->exec(globalPos, at);
    // Menus that fill themselves when shown get their chance first.
    emit menu->aboutToShow();
    QthModalRequest request;
    request.kind = QthModalRequest::Menu;
    request.widget = menu;
    request.title = plainText(menu->title());
    collectMenuChoices(menu, QString(), &request.choices);
    QthModalResponder call = responderSlot();
    call(request);
    emit menu->aboutToHide();
    return request.chosenAction;
}
