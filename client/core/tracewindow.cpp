/*
 * Builds a window around one text view and turns its menu marks into a trace level. Text comes in
 * through append() and is looked up by search(), which the field's Return key and the search
 * action both reach through searchFwd(). The marks are a working copy of the settings:
 * updateMenus() loads them when a menu with marks is about to open, and menuClicked() collects
 * them into one signal. The record is not written here, so with a record a new choice survives the
 * next opening only if the receiver of the signal has stored it.
 */
#include "client/core/tracewindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>

#include "base/trace.h"
#include "client/core/images/lasso.xpm"
#include "client/core/images/telescope.xpm"
#include "client/core/prefdialog.h"
#include "util/qthelpers.h"

TraceWindow::TraceWindow(QWidget* parent, bool traceMode, const InitParams* settings)
    : QMainWindow(parent), _settings(settings) {
    // The window flag keeps this a window of its own although it has a parent, which still deletes
    // it.
    setWindowFlags(windowFlags() | Qt::Window);

    QToolBar* toolBar = addToolBar(QStringLiteral("Toolbar"));
    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    QMenu* telegrams = menuBar()->addMenu(QStringLiteral("Telegrams"));
    QMenu* contents = menuBar()->addMenu(QStringLiteral("Contents"));
    QMenu* window = menuBar()->addMenu(QStringLiteral("Window"));

    _view = new QPlainTextEdit(this);
    if (traceMode) {
        // setReadOnly() sets interaction flags itself, so the explicit set has to follow it to
        // have the last word.
        _view->setReadOnly(true);
        _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
    } else {
        _view->setTextInteractionFlags(Qt::TextEditorInteraction);
    }
    // A positive block limit also switches off the view's undo history.
    _view->setMaximumBlockCount(kMaxLines);
    setCentralWidget(_view);

    _field = new QLineEdit(toolBar);

    _selectAllAction = edit->addAction(qth_makeIcon(lasso_xpm), QStringLiteral("Select All"), this,
                                       &TraceWindow::selectAll);
    // Menu and tool bar share this one action, so enabling or disabling it acts on both and on its
    // shortcut.
    _searchAction = edit->addAction(qth_makeIcon(telescope_xpm), QStringLiteral("Search"), this,
                                    &TraceWindow::searchFwd);
    _clientToServer = addMark(telegrams, QStringLiteral("Client to Server"));
    _serverToClient = addMark(telegrams, QStringLiteral("Server to Client"));
    _deviceToServer = addMark(telegrams, QStringLiteral("Device to Server"));
    _serverToDevice = addMark(telegrams, QStringLiteral("Server to Device"));
    _includeEvents = addMark(contents, QStringLiteral("Include Events"));
    _includeData = addMark(contents, QStringLiteral("Include Data"));
    _fullLength = addMark(contents, QStringLiteral("Trace Full Length"));
    _showOnStartup = addMark(window, QStringLiteral("Show on Startup"));

    toolBar->addWidget(_field);
    toolBar->addAction(_searchAction);
    toolBar->addAction(_selectAllAction);
    toolBar->setIconSize(QSize(18, 18));
    toolBar->show();

    // The field starts empty; from then on enableSearch() follows its text.
    _searchAction->setEnabled(false);
    _searchAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    _searchAction->setToolTip(QStringLiteral("Search forward"));
    _selectAllAction->setToolTip(QStringLiteral("Select all"));
    _field->setToolTip(QStringLiteral("Text to be searched"));

    // Opening one of these menus reloads the marks of all three, because a click reports them
    // together and a stale mark elsewhere would go out with it.
    for (QMenu* menu : {telegrams, contents, window})
        connect(menu, &QMenu::aboutToShow, this, &TraceWindow::updateMenus);
    connect(_field, &QLineEdit::returnPressed, this, &TraceWindow::searchFwd);
    connect(_field, &QLineEdit::textChanged, this, &TraceWindow::enableSearch);
}

TraceWindow::~TraceWindow() = default;

QAction* TraceWindow::addMark(QMenu* menu, const QString& text) {
    // The action's triggered signal calls menuClicked(). setChecked() does not raise that signal,
    // so updateMenus() can set marks without sending a level.
    QAction* action = menu->addAction(text, this, &TraceWindow::menuClicked);
    action->setCheckable(true);
    return action;
}

void TraceWindow::append(const QString& text) {
    QScrollBar* bar = _view->verticalScrollBar();
    // This must be read before the insertion, which can raise the maximum. A text that fits the
    // view has value 0 and maximum 0 and so counts as at the end.
    const bool atEnd = bar->value() == bar->maximum();
    // A separate cursor inserts into a read-only view too and does not replace what the user has
    // selected.
    QTextCursor end(_view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (atEnd) bar->setValue(bar->maximum());
}

bool TraceWindow::search(const QString& text, bool forward) {
    if (text.isEmpty()) return false;
    QTextDocument* doc = _view->document();
    QTextDocument::FindFlags flags = QTextDocument::FindCaseSensitively;
    if (!forward) flags |= QTextDocument::FindBackward;
    // With a selection, find() starts behind it going forward and before it going backward, so
    // repeated calls step from match to match.
    QTextCursor found = doc->find(text, _view->textCursor(), flags);
    if (found.isNull()) {
        // The second pass covers the whole document from the far end, so a sole match that is
        // already selected is found again and the result is true.
        QTextCursor from(doc);
        if (!forward) from.movePosition(QTextCursor::End);
        found = doc->find(text, from, flags);
    }
    if (found.isNull()) return false;
    _view->setTextCursor(found);
    _view->ensureCursorVisible();
    return true;
}

void TraceWindow::searchFwd() {
    // The Return key comes here without passing the action, so its disabled state does not keep an
    // empty text out.
    if (!_field->text().isEmpty()) search(_field->text(), true);
}

void TraceWindow::enableSearch() {
    _searchAction->setEnabled(!_field->text().isEmpty());
}

void TraceWindow::selectAll() {
    _view->selectAll();
}

// The same table serves loading the marks and collecting the flags, so an entry added here takes
// part in both; the array size in the return type must grow with it.
std::array<std::pair<QAction*, int>, 7> TraceWindow::traceMarks() const {
    return {{{_clientToServer, TRACE_CS_RECV},
             {_serverToClient, TRACE_CS_SEND},
             {_deviceToServer, TRACE_UC_RECV},
             {_serverToDevice, TRACE_UC_SEND},
             {_includeData, TRACE_DATA},
             {_includeEvents, TRACE_TELL},
             {_fullLength, TRACE_ALL_WORDS}}};
}

void TraceWindow::updateMenus() {
    if (!_settings) return;
    // An entry whose constant had several bits would show as marked as soon as one of them is set.
    for (const auto& m : traceMarks()) m.first->setChecked((_settings->srvTraceLv & m.second) != 0);
    _showOnStartup->setChecked(_settings->srvOutput);
}

void TraceWindow::menuClicked() {
    int flags = 0;
    for (const auto& m : traceMarks())
        if (m.first->isChecked()) flags |= m.second;
    emit traceLevelSet(flags, _showOnStartup->isChecked());
}
