#pragma once
// A display (a plot, an image, a scan canvas) that can be torn off its panel
// into a window of its own and put back. SubstitutableWidget is the display
// frame; SubstituteWidget is its placeholder, which keeps the place in the
// panel's layout while the display is away, shows a caption and offers
// "Attach Window" in its context menu. Detached displays can be kept above
// other windows; moveDisplaysOnTop lowers or raises all of them at once, for
// the client's dialogs. GUI thread only.

#include <QLabel>
#include <QPointer>
#include <QString>

#include "util/marloutil_export.h"
#include "util/removablewidget.h"

class QAction;
class QMenu;
class QVBoxLayout;
class SubstitutableWidget;

class MARLOUTIL_EXPORT SubstituteWidget : public QLabel {
    Q_OBJECT
public:
    // text is shown while the display is away.
    SubstituteWidget(const QString& text, QWidget* parent);
    // A detached display is a window of its own and goes with its placeholder.
    ~SubstituteWidget() override;

    void setSubstitutable(SubstitutableWidget* display);
    SubstitutableWidget* getSubstitutable() const { return substitutable; }
    QMenu* getMenu() const { return menu; }
    // While the display is inside, the placeholder asks for the display's sizes;
    // a label's own hints would hold only its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void attach(bool att);

private:
    QPointer<SubstitutableWidget> substitutable;
    QMenu* menu;
    QVBoxLayout* boxLayout;  // named apart from QWidget::layout()
};

class MARLOUTIL_EXPORT SubstitutableWidget : public RemovableWidget {
    Q_OBJECT
public:
    // The display is built attached inside placeholder, with caption as owner
    // of its saved values and as window title. menuReceiver (may be null) gets
    // contextMenuReq on its slot popupMenu(const QPoint&). onTopOption (may be
    // null, not owned) keeps detached displays above other windows.
    SubstitutableWidget(SubstituteWidget* placeholder, const QString& caption,
                        QObject* menuReceiver, const bool* onTopOption, bool detachOnDoubleClick);

    // Turns the owner's one menu action into "DetachWindow" or "AttachWindow"
    // for the current state, bound to exactly one of detach() and attach().
    void updateDetachMenuItem(QAction* action);
    // Stay-on-top hint from the option unless clear; shows the widget.
    void checkFlags(bool clear);
    // Lowers (false) or raises, as their options say, all detached displays;
    // the active window stays active.
    static void moveDisplaysOnTop(bool onTop);

    // The area an image display shows, for a drop target that places images:
    // x, y, width, height in units of 10 pm and the angle in radians. Null
    // until the display fills it; the display owns the five values.
    double* dragMetadata = nullptr;

signals:
    // The display's context menu is wanted at pos (global coordinates).
    void contextMenuReq(const QPoint& pos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void bindAction(QAction* action, void (RemovableWidget::*slot)());

    const bool* onTopOption;
    bool detachOnDoubleClick;
};
