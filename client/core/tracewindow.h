#pragma once
// A TraceWindow is a top-level text window with a search field and the menus
// that choose the server's trace classes. The client keeps two: the read-only
// server trace window, whose menus show and set srvTraceLv and srvOutput of the
// settings record, and the editable snapshot comment window, which has no
// record and whose trace entries only toggle their marks. The text keeps at
// most 20000 lines, dropping the oldest. GUI thread only.

#include <QMainWindow>
#include <QString>
#include <array>
#include <utility>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
struct InitParams;

class TraceWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 20000;

    // traceMode true: the text is read-only (selectable and links followable);
    // false: an editor. settings may be null; it is read, never written.
    TraceWindow(QWidget* parent, bool traceMode, const InitParams* settings);
    ~TraceWindow() override;

    // Adds text at the end without a line break of its own; the view follows
    // when it stood at the end, else it stays where the user scrolled.
    void append(const QString& text);
    // Selects the next match after the cursor (forward) or before it, wrapping
    // round once, case-sensitively; false, and nothing changed, when there is none.
    bool search(const QString& text, bool forward);

    QPlainTextEdit* textView() const { return _view; }
    QLineEdit* searchField() const { return _field; }

public slots:
    void searchFwd();
    void enableSearch();
    void selectAll();
    // The marks from the settings record; nothing without one.
    void updateMenus();
    // Emits traceLevelSet from the marks.
    void menuClicked();

signals:
    // flags: the TRACE_* bits of the marked entries; showWindow: "Show on Startup".
    void traceLevelSet(int flags, bool showWindow);

private:
    QAction* addMark(QMenu* menu, const QString& text);
    // The trace entries with their bits of srvTraceLv.
    std::array<std::pair<QAction*, int>, 7> traceMarks() const;

    QPlainTextEdit* _view;
    QLineEdit* _field;
    QAction* _searchAction;
    QAction* _selectAllAction;
    QAction* _showOnStartup;
    QAction* _clientToServer;
    QAction* _serverToClient;
    QAction* _deviceToServer;
    QAction* _serverToDevice;
    QAction* _includeEvents;
    QAction* _includeData;
    QAction* _fullLength;
    const InitParams* const _settings;  // borrowed, may be null
};
