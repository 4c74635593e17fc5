#include "util/substwidget.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "util/qthelpers.h"

namespace {
#include "util/images/attach_window.xpm"
#include "util/images/detach_window.xpm"
#include "util/images/display_window.xpm"
}  // namespace

SubstituteWidget::SubstituteWidget(const QString& text, QWidget* parent)
    : QLabel(text, parent), menu(new QMenu(this)), boxLayout(new QVBoxLayout(this)) {
    setAlignment(Qt::AlignCenter);
    QPalette pal = palette();
    pal.setBrush(backgroundRole(), QBrush(Qt::white));
    setPalette(pal);
    boxLayout->setSpacing(0);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The default constraint leaves a minimum size set on the placeholder in
    // force; one that copies the contents' minimum would undo the space kept
    // for a detached display at the next layout pass.
    boxLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
}

SubstituteWidget::~SubstituteWidget() {
    if (substitutable && substitutable->parentWidget() != this) delete substitutable.data();
}

void SubstituteWidget::setSubstitutable(SubstitutableWidget* display) {
    substitutable = display;
    menu->addAction(QStringLiteral("Attach Window"), display, &RemovableWidget::attach);
    connect(display, &RemovableWidget::requestAttach, this, &SubstituteWidget::attach);
    if (display->parentWidget() != this) display->setParent(this);
    boxLayout->addWidget(display);
    display->setAttached(true);
}

QSize SubstituteWidget::sizeHint() const {
    if (substitutable && substitutable->parentWidget() == this) return boxLayout->sizeHint();
    return QLabel::sizeHint();
}

QSize SubstituteWidget::minimumSizeHint() const {
    if (substitutable && substitutable->parentWidget() == this) return boxLayout->minimumSize();
    return QLabel::minimumSizeHint();
}

void SubstituteWidget::contextMenuEvent(QContextMenuEvent* event) {
    qth_execMenu(menu, mapToGlobal(event->pos()));
}

void SubstituteWidget::attach(bool att) {
    SubstitutableWidget* display = substitutable;
    if (!display) return;
    if (att) {
        if (display->getAttached()) return;
        if (display->parentWidget() != this) display->setParent(this);
        boxLayout->addWidget(display);
        setMinimumSize(0, 0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        display->show();
        display->setAttached(true);
    } else {
        if (!display->getAttached()) return;
        // The panel keeps the display's space while it is away.
        setMinimumSize(display->width(), display->height());
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        boxLayout->removeWidget(display);
        display->setParent(nullptr);
        display->move(mapToGlobal(QPoint(40, 90)));
        display->show();
        display->setAttached(false);
    }
}

SubstitutableWidget::SubstitutableWidget(SubstituteWidget* placeholder, const QString& caption,
                                         QObject* menuReceiver, const bool* onTop,
                                         bool detachOnDblClick)
    : RemovableWidget(placeholder, caption, false),
      onTopOption(onTop),
      detachOnDoubleClick(detachOnDblClick) {
    setDecoration(caption, QPixmap(display_window_xpm));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    // Owners without the slot get no menu requests (and no warning from connect).
    if (menuReceiver && menuReceiver->metaObject()->indexOfSlot("popupMenu(QPoint)") >= 0)
        connect(this, SIGNAL(contextMenuReq(const QPoint&)), menuReceiver,
                SLOT(popupMenu(const QPoint&)));
    placeholder->setSubstitutable(this);
    checkFlags(false);
}

void SubstitutableWidget::checkFlags(bool clear) {
    Qt::WindowFlags flags = windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (onTopOption && *onTopOption && !clear) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    show();
}

void SubstitutableWidget::bindAction(QAction* action, void (RemovableWidget::*slot)()) {
    disconnect(action, &QAction::triggered, this, nullptr);
    connect(action, &QAction::triggered, this, slot);
}

void SubstitutableWidget::updateDetachMenuItem(QAction* action) {
    const bool att = getAttached();
    const QString text = att ? QStringLiteral("DetachWindow") : QStringLiteral("AttachWindow");
    if (action->text() == text) return;
    action->setText(text);
    action->setIcon(QIcon(QPixmap(att ? detach_window_xpm : attach_window_xpm)));
    bindAction(action, att ? &RemovableWidget::detach : &RemovableWidget::attach);
}

void SubstitutableWidget::moveDisplaysOnTop(bool onTop) {
    QWidget* active = QApplication::activeWindow();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        SubstitutableWidget* display = qobject_cast<SubstitutableWidget*>(widget);
        if (!display) continue;
        Qt::WindowFlags flags = display->windowFlags() & ~Qt::WindowStaysOnTopHint;
        if (display->onTopOption && *display->onTopOption && onTop)
            flags |= Qt::WindowStaysOnTopHint;
        // Changing the flags hides a window.
        display->setWindowFlags(flags);
        display->show();
    }
    if (active) active->activateWindow();
}

void SubstitutableWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!getAttached()) {
        attach();
        event->accept();
    } else if (detachOnDoubleClick) {
        detach();
        event->accept();
    } else {
        event->ignore();  // on to the placeholder
    }
}

void SubstitutableWidget::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuReq(event->globalPos());
    event->accept();
}
