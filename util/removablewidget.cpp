#include "util/removablewidget.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QTimer>

#include "util/savable.h"

RemovableWidgetManager* RemovableWidget::_manager = nullptr;

RemovableWidget::RemovableWidget(QWidget* parent, const QString& owner, bool fit)
    : QFrame(parent), fitWhenNoGeometry(fit) {
    setFrameStyle(QFrame::Plain | QFrame::NoFrame);
    geometryX = new Savable(this, QStringLiteral("GeometryX"), owner, true);
    geometryY = new Savable(this, QStringLiteral("GeometryY"), owner, true);
    geometryH = new Savable(this, QStringLiteral("GeometryH"), owner, true);
    geometryW = new Savable(this, QStringLiteral("GeometryW"), owner, true);
    attached = new Savable(this, QStringLiteral("Attached"), owner, true,
                           SLOT(savableChanged(QString, QString)));
    geometryH->setValue(0);
    attached->setValue(1);
    if (_manager) _manager->addToList(this);
}

RemovableWidget::~RemovableWidget() {
    if (_manager) _manager->removeFromList(this);
}

void RemovableWidget::setDecoration(const QString& text, const QPixmap& icon) {
    caption = text;
    decoration = std::make_unique<QPixmap>(icon);
}

bool RemovableWidget::getAttached() const {
    return attached->getValue().toInt() != 0;
}

void RemovableWidget::setAttached(bool att) {
    if (att == getAttached()) return;
    attached->setValue(att ? 1 : 0);
    if (!att) {
        setWindowTitle(caption);
        if (decoration && !decoration->isNull()) setWindowIcon(QIcon(*decoration));
        restoreGeometry();
    }
    if (_manager) _manager->notifyAttached();
}

RemovableWidgetManager* RemovableWidget::getManager(QObject* parent) {
    if (!_manager && parent) _manager = new RemovableWidgetManager(parent);
    return _manager;
}

void RemovableWidget::attach() {
    if (!getAttached()) emit requestAttach(true, this);
}

void RemovableWidget::detach() {
    if (getAttached()) emit requestAttach(false, this);
}

void RemovableWidget::restoreGeometry() {
    const int h = geometryH->getValue().toInt();
    const int w = geometryW->getValue().toInt();
    const int y = geometryY->getValue().toInt();
    const int x = geometryX->getValue().toInt();
    if (getAttached()) return;
    if (w >= 1 && h >= 1) {
        move(x, y);
        resize(w, h);
    } else if (fitWhenNoGeometry) {
        // A window's layout sets its minimum size once it is active.
        if (layout()) layout()->activate();
        resize(minimumSize());
    }
}

void RemovableWidget::savableChanged(QString name, QString) {
    if (name == QLatin1String("Attached")) {
        if (attached->getValue().toInt() == 0) {
            // Detach by the regular road, so the owner of the place moves it.
            attached->setValue(1);
            QTimer::singleShot(0, this, &RemovableWidget::detach);
        }
    } else if (name.startsWith(QLatin1String("Geometry"))) {
        restoreGeometry();
    }
}

void RemovableWidget::storeGeometry() {
    geometryX->setValue(x());
    geometryY->setValue(y());
    geometryH->setValue(height());
    geometryW->setValue(width());
}

void RemovableWidget::moveEvent(QMoveEvent* event) {
    // Only the user's moves of a window count, not the program's own.
    if (!parentWidget() && event->spontaneous()) storeGeometry();
    QFrame::moveEvent(event);
}

void RemovableWidget::resizeEvent(QResizeEvent* event) {
    if (!parentWidget() && event->spontaneous()) storeGeometry();
    QFrame::resizeEvent(event);
}

void RemovableWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    QTimer::singleShot(0, this, &RemovableWidget::attach);
}

RemovableWidgetManager::RemovableWidgetManager(QObject* parent) : QObject(parent) {}

RemovableWidgetManager::~RemovableWidgetManager() {
    // Widgets that outlive the manager must not report to it.
    if (RemovableWidget::_manager == this) RemovableWidget::_manager = nullptr;
}

void RemovableWidgetManager::addToList(RemovableWidget* widget) {
    widgets.append(widget);
    emit widgetListChanged();
}

void RemovableWidgetManager::removeFromList(RemovableWidget* widget) {
    widgets.removeOne(widget);
    emit widgetListChanged();
}

TabsPage::TabsPage(QWidget* parent, const QString& owner, bool fit)
    : RemovableWidget(parent, owner, fit) {
    tabPosition = new Savable(this, QStringLiteral("TabPosition"), owner, true,
                              SLOT(savableChanged(QString, QString)));
    tabPresent = new Savable(this, QStringLiteral("TabPresent"), owner, true,
                             SLOT(savableChanged(QString, QString)));
    tabPosition->setValue(0);
    tabPresent->setValue(1);
}

int TabsPage::getPosition() const {
    return tabPosition->getValue().toInt();
}

bool TabsPage::getPresent() const {
    return tabPresent->getValue().toInt() != 0;
}

void TabsPage::setPresent(bool present) {
    if (present == getPresent()) return;
    tabPresent->setValue(present ? 1 : 0);
    emit visibilityChanged(this, getVisibility(), getPosition());
}

void TabsPage::setActive(bool act) {
    if (act == active) return;
    active = act;
    emit visibilityChanged(this, getVisibility(), getPosition());
}

void TabsPage::setPosition(int position) {
    tabPosition->setValue(position);
}

void TabsPage::setCaption(QString text) {
    emit captionChanged(this, text);
}

void TabsPage::savableChanged(QString, QString) {
    emit visibilityChanged(this, getVisibility(), getPosition());
}
