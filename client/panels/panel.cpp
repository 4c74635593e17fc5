/*
 * Hosts panels as tab pages or as windows of their own, passes acknowledgements to the controls
 * and dialogs registered for their address, and runs the dialogs and drawers that pop up over a
 * panel. A Panel is either home, as a page of its CornerTab, or detached; the flag home must agree
 * with where it really is, since detach, returnHome and closeDown go by it. Receivers can be
 * deleted even while a telegram is being handed out, so their list places are nulled first and
 * removed later. A dialog decides through its PopupConditions whether it opens.
 */
#include "client/panels/panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "base/telegram.h"
#include "client/controls/control.h"
#include "client/panels/condition.h"
#include "client/panels/images/program48.xpm"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/substwidget.h"

namespace {

QIcon programIcon() {
    return QIcon(QPixmap(program48_xpm));
}

}  // namespace

// ---- Panel ----

Panel::Panel(QWidget* parent, QString caption, QFileInfo* file, QPixmap icon, CornerTab* tab,
             QString fileName)
    : QWidget(parent),
      caption(std::move(caption)),
      tab(tab),
      icon(std::move(icon)),
      file(file ? *file : QFileInfo()),
      fileName(std::move(fileName)) {
    if (!this->icon.isNull()) setWindowIcon(QIcon(this->icon));
}

Panel::~Panel() {
    // The widget part deletes the children (controls and dialogs among them) after
    // this body, while the connections to forgetReceiver still stand.
    for (const ReceiverList& r : receivers) {
        for (Control* c : r.controls)
            if (c) disconnect(c, &QObject::destroyed, this, &Panel::forgetReceiver);
        for (PanelDialog* d : r.dialogs)
            if (d) disconnect(d, &QObject::destroyed, this, &Panel::forgetReceiver);
    }
    // With true the panel reports that it is going away; the other emits pass false. A listener
    // gets a pointer to an object under destruction and must not keep it.
    emit statusChange(this, true);
}

QList<Savable*> Panel::savables() const {
    QList<Savable*> alive;
    for (const QPointer<Savable>& s : ownSavables)
        if (s) alive.append(s);
    return alive;
}

void Panel::setSavables(const QList<Savable*>& list) {
    ownSavables.clear();
    for (Savable* s : list) ownSavables.append(s);
}

void Panel::addControl(int address, int, Control* control) {
    receivers[address].controls.append(control);
    // A control registered for several addresses needs one connection only, as forgetReceiver
    // searches all lists; UniqueConnection keeps a second from being made.
    connect(control, &QObject::destroyed, this, &Panel::forgetReceiver, Qt::UniqueConnection);
}

void Panel::addDialog(int address, int, PanelDialog* dialog) {
    receivers[address].dialogs.append(dialog);
    connect(dialog, &QObject::destroyed, this, &Panel::forgetReceiver, Qt::UniqueConnection);
}

void Panel::forgetReceiver(QObject* gone) {
    // Only the pointer is compared: the object is being destroyed.
    for (ReceiverList& r : receivers) {
        for (Control*& c : r.controls)
            if (static_cast<QObject*>(c) == gone) c = nullptr;
        for (PanelDialog*& d : r.dialogs)
            if (static_cast<QObject*>(d) == gone) d = nullptr;
    }
    // A dispatch that is running walks the lists by position; they shrink after it.
    forgotten = true;
    if (!dispatching) compact();
}

void Panel::compact() {
    // Only list elements go. An address with no receivers left keeps its empty entry, so the hash
    // itself loses no key here.
    for (ReceiverList& r : receivers) {
        r.controls.removeAll(nullptr);
        r.dialogs.removeAll(nullptr);
    }
    forgotten = false;
}

void Panel::ackTel(UcAckTelegram* tel) {
    if (tel->Len < UC_MIN_LEN) return;
    auto it = receivers.find(tel->Addr);
    if (it == receivers.end()) return;
    // The hash keeps each entry in a node of its own, which stays where it is while
    // receivers join (a rehash only relinks the nodes, and no key is removed during a
    // dispatch), so the entry may be held across the calls.
    ReceiverList& r = it.value();
    // This is a count, not a flag, because a receiver may cause another dispatch inside this one.
    // Only the outermost may compact, once no loop is walking a list. The panel must outlive the
    // loop, which closeDown respects by deleting later.
    ++dispatching;
    // The size is read again in each round, so a control that joins during the walk still gets
    // this telegram.
    for (int k = 0; k < r.controls.size(); ++k)
        if (Control* c = r.controls.at(k)) c->ackTel(tel);
    for (int k = 0; k < r.dialogs.size(); ++k)
        if (PanelDialog* d = r.dialogs.at(k)) d->popupOnTel(tel);
    if (--dispatching == 0 && forgotten) compact();
}

void Panel::announceClosing() {
    if (closingSent) return;
    closingSent = true;
    emit closing();
}

void Panel::broughtToFront() {
    emit statusChange(this, false);
}

void Panel::bringToFront() {
    if (home) {
        if (tab) tab->showPage(this);
    } else {
        raise();
        activateWindow();
    }
}

void Panel::closeDown() {
    if (home && tab) tab->removePage(this);
    announceClosing();
    // Later, not at once: the call may come from one of the panel's own widgets.
    deleteLater();
}

void Panel::detach(const QRect& geometry) {
    if (!tab || !home) return;
    tab->removePage(this);
    const QPoint corner = tab->mapToGlobal(QPoint(30, 30));
    // The panel must leave the tab before it becomes a window. setParent hides the widget, which
    // is why show() follows once position and size are set.
    setParent(nullptr, Qt::Window);
    // As a window the layout bounds the panel by its minimum size.
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
    if (!geometry.isValid()) {
        move(corner);
        // A new window opens at the size its content asks for (its plots whole, with
        // their axes), within the screen; the layout's minimum size bounds it below.
        QSize size = sizeHint().expandedTo(QSize(30, 30));
        if (QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
        resize(size);
    } else {
        move(geometry.topLeft());
        resize(geometry.size());
    }
    show();
    home = false;
    setWindowIcon(programIcon());
    emit statusChange(this, false);
}

void Panel::returnHome() {
    if (!tab || home) return;
    tab->addPage(this, caption, QIcon(icon));
    home = true;
    emit statusChange(this, false);
}

void Panel::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!tab) {
        e->ignore();
        return;
    }
    if (home)
        detach();
    else
        returnHome();
    e->accept();
}

void Panel::closeEvent(QCloseEvent* e) {
    // Closing a detached panel's window puts the panel back among the tabs.
    e->ignore();
    // Moving the panel to another parent inside its own close event would change the window while
    // Qt is still closing it, so the return waits for the event loop.
    QTimer::singleShot(0, this, &Panel::returnHome);
}

// ---- CornerTab ----

CornerTab::CornerTab(QWidget* parent, bool* askOnClose)
    : QTabWidget(parent), askOnClose(askOnClose) {
    setTabsClosable(false);
    // The bar stays hidden up to one page; addPage shows it from the second on, and the removals
    // hide it again.
    tabBar()->hide();
    connect(this, &QTabWidget::tabCloseRequested, this, qOverload<int>(&CornerTab::closePage));
    connect(this, &QTabWidget::currentChanged, this, &CornerTab::newTopPage);
}

void CornerTab::addPage(Panel* page, const QString& label, const QIcon& icon) {
    addTab(page, icon, label);
    setCurrentWidget(page);
    if (count() > 1) tabBar()->show();
}

void CornerTab::showPage(Panel* page) {
    setCurrentWidget(page);
}

void CornerTab::removePage(Panel* page) {
    const int i = indexOf(page);
    if (i >= 0) removeTab(i);
    if (count() < 2) tabBar()->hide();
}

QSize CornerTab::sizeHint() const {
    QSize s = QTabWidget::sizeHint();
    // The base hint counts the tab bar even while it is hidden, so its height is taken off: 400
    // with a bar of 25 gives 375.
    if (tabBar()->isHidden()) s.rheight() -= tabBar()->sizeHint().height();
    return s;
}

QSize CornerTab::minimumSizeHint() const {
    QSize s = QTabWidget::minimumSizeHint();
    if (tabBar()->isHidden()) s.rheight() -= tabBar()->sizeHint().height();
    return s;
}

void CornerTab::newTopPage(int index) {
    if (index < 0 || index >= count()) return;
    if (auto* p = qobject_cast<Panel*>(widget(index))) p->broughtToFront();
}

void CornerTab::closeTopPage() {
    if (count() > 0) closePage(currentIndex());
}

void CornerTab::closePage(int index) {
    if (index < 0 || index >= count()) return;
    closeWidget(widget(index));
}

void CornerTab::closePage(Panel* page) {
    closeWidget(page);
}

void CornerTab::closeWidget(QWidget* page) {
    if (!page) return;
    auto* panel = qobject_cast<Panel*>(page);
    // The question comes for a main panel and for whatever page is the last one left. askOnClose
    // is a pointer, so the setting is read as it stands at each close.
    if (askOnClose && *askOnClose && ((panel && panel->mainPanel) || count() == 1)) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Close Main Pannel"),
                        QStringLiteral("Do you really want to close the main panel?"),
                        QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* close = box.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
        qth_execDialog(&box);
        if (box.clickedButton() != close) return;
    }
    // Looked up after the question, as the pages may have shifted while it was open. removeTab
    // does not delete the page, hence the deleteLater below.
    const int i = indexOf(page);
    if (i >= 0) removeTab(i);
    if (count() < 2) tabBar()->hide();
    if (panel) panel->announceClosing();
    page->deleteLater();
}

// ---- PanelDialog ----

bool PanelDialog::_popupEnabled = true;

PanelDialog::PanelDialog(QWidget* parent, bool modal, int margin, int spacing, QGridLayout** layout)
    : QDialog(parent) {
    setModal(modal);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* box = new QVBoxLayout(this);
    const int outer = margin * 3 + 5;
    box->setContentsMargins(outer, outer, outer, outer);
    box->setSpacing(spacing * 3 + 5);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(spacing * 2);
    box->addLayout(grid, 1000);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(false);
    // Buttons in a QDialog are auto-default, so Enter in an input field could otherwise press
    // Close.
    close->setAutoDefault(false);
    close->setFocusPolicy(Qt::NoFocus);
    box->addWidget(close, 0, Qt::AlignHCenter);
    connect(close, &QPushButton::clicked, this, &PanelDialog::accept1);
    if (layout) *layout = grid;
}

PanelDialog::~PanelDialog() {
    delete action;
}

void PanelDialog::setPopupMsg(int address, int index) {
    popupAddress = address;
    popupIndex = index;
}

void PanelDialog::setShowBtnMsg(int address, int index) {
    buttonAddress = address;
    buttonIndex = index;
}

void PanelDialog::setAction(QAction* a) {
    // The dialog owns its action. Setting the same one again must not delete it and keep the dead
    // pointer.
    if (a == action) return;
    delete action;
    action = a;
}

void PanelDialog::setCondition(Control* control, const QString& text) {
    auto* c = new PopupCondition(this, control, text);
    // A None condition would hold for any number it compares, and since one holding condition is
    // enough, it would override the others; so it is dropped.
    if (c->getOp() == PopupCondition::None)
        delete c;
    else
        conditions.append(c);
}

bool PanelDialog::checkConditions(const int* value) const {
    // Conditions are alternatives: with ">5" and "==0" on the telegram value, 7 and 0 open the
    // dialog and 3 does not. An empty list means no restriction.
    if (conditions.isEmpty()) return true;
    return std::any_of(conditions.begin(), conditions.end(),
                       [value](const PopupCondition* c) { return c->check(value); });
}

void PanelDialog::moveToCenter() {
    QWidget* p = parentWidget();
    if (!p) return;
    QWidget* top = p->window();
    if (top->isMinimized()) top->showNormal();
    const QRect r = top->rect();
    const QPoint centre =
        top->mapToGlobal(QPoint((r.right() - r.left()) / 2, (r.bottom() - r.top()) / 2));
    // The dialog may not have its final size before its first show, so the hint stands in for it.
    const QSize hint = sizeHint();
    move(centre - QPoint((hint.width() - 1) / 2, (hint.height() - 1) / 2));
}

void PanelDialog::showCentred() {
    moveToCenter();
    show();
}

void PanelDialog::popup(bool up) {
    if (!up) {
        hide();
        return;
    }
    if (checkConditions(nullptr)) showCentred();
}

void PanelDialog::popupModal() {
    moveToCenter();
    // This return comes before the displays are lowered, so each moveDisplaysOnTop(false) here is
    // followed by a true once the dialog has closed.
    if (!checkConditions(nullptr)) return;
    SubstitutableWidget::moveDisplaysOnTop(false);
    qth_execDialog(this);
    SubstitutableWidget::moveDisplaysOnTop(true);
}

void PanelDialog::popupOnTel(UcAckTelegram* tel) {
    // Without its first value word an acknowledgement says nothing to a dialog.
    if (tel->Len < UC_ACK_VALUE_LEN) return;
    const int a = tel->Addr;
    const int i = tel->Index;
    const int d = tel->Data[0];
    // shown keeps repeated telegrams from opening and centring the dialog again; accept1 and
    // enablePopup clear it.
    if (a == popupAddress && i == popupIndex && !shown) {
        const bool r = checkConditions(&d);
        if (!_popupEnabled) {
            // While popups are off, the latest matching telegram decides what enablePopup does:
            // one that fails the conditions cancels an earlier request.
            pending = r;
        } else if (r) {
            showCentred();
            shown = true;
        }
    }
    if (a == buttonAddress && i == buttonIndex && button) button->setVisible(d != 0);
}

void PanelDialog::enablePopup() {
    shown = false;
    // _popupEnabled must be set before this call, or the request stays pending.
    if (pending && _popupEnabled) {
        showCentred();
        shown = true;
        pending = false;
    }
}

void PanelDialog::accept1() {
    shown = false;
    accept();
}

// ---- PanelDrawer ----

PanelDrawer::PanelDrawer(QWidget* parent, int margin, int spacing, QGridLayout** layout)
    : QWidget(parent), animation(this, "pos") {
    hide();
    setAutoFillBackground(true);
    animation.setDuration(500);
    hideTimer.setSingleShot(true);
    // Longer than the slide of 500 ms, so the drawer has left the view before it is hidden.
    hideTimer.setInterval(1000);
    connect(&hideTimer, &QTimer::timeout, this, &QWidget::hide);
    auto* grid = new QGridLayout(this);
    const int m = margin * 3 + 5;
    grid->setContentsMargins(m, m, m, m);
    grid->setSpacing(spacing * 2);
    if (layout) *layout = grid;
}

void PanelDrawer::popup(bool up) {
    QWidget* p = parentWidget();
    if (!p) return;
    const int w = p->width();
    const int h = p->height();
    animation.stop();
    if (up) {
        // A drawer called up within a second of being sent down would otherwise be hidden by the
        // old timer.
        hideTimer.stop();
        show();
        raise();
        setFixedWidth(w);
        setFixedHeight(h / 4);
        // In a parent 800 high the drawer is 200 high and slides from y 800, just below the edge,
        // to y 600.
        animation.setStartValue(QPoint(0, h));
        animation.setEndValue(QPoint(0, h - h / 4));
    } else {
        // Starts from the present position, so a drawer stopped halfway up does not jump.
        animation.setStartValue(pos());
        animation.setEndValue(QPoint(0, h));
        hideTimer.start();
    }
    animation.start();
}
