#include "util/substwidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    EventCounter(QObject* target, QEvent::Type type) : type(type) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type) ++count;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

// Receives the display's context menu requests by their slot name.
class MenuOwner : public QObject {
    Q_OBJECT
public:
    QList<QPoint> requests;
public slots:
    void popupMenu(const QPoint& pos) { requests << pos; }
};

// A panel window with a placeholder and its display, which shows a plot stand-in.
struct Panel {
    explicit Panel(const QString& caption, const bool* onTop = nullptr, bool dblClick = true,
                   QObject* menuReceiver = nullptr) {
        window.setWindowTitle("Panel");
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLabel("Controls"));
        placeholder = new SubstituteWidget(caption + " is detached", &window);
        layout->addWidget(placeholder);
        display = new SubstitutableWidget(placeholder, caption, menuReceiver, onTop, dblClick);
        auto* inner = new QVBoxLayout(display);
        auto* plot = new QLabel("plot of " + caption);
        plot->setAutoFillBackground(true);
        qth_setWidgetColor(plot, QColor("lightsteelblue"), false);
        plot->setAlignment(Qt::AlignCenter);
        inner->addWidget(plot);
        window.move(100, 50);
        window.resize(400, 220);
        window.show();
    }
    QWidget window;
    SubstituteWidget* placeholder;
    QPointer<SubstitutableWidget> display;
};

QImage besideEachOther(QWidget* left, QWidget* right) {
    const QPixmap a = left->grab();
    const QPixmap b = right->grab();
    QImage out(a.width() + b.width() + 20, qMax(a.height(), b.height()), QImage::Format_RGB32);
    out.fill(QColor("dimgray"));
    QPainter painter(&out);
    painter.drawPixmap(0, 0, a);
    painter.drawPixmap(a.width() + 20, 0, b);
    return out;
}

TEST(SubstitutableWidget, IsBuiltAttachedInsideItsPlaceholder) {
    Panel panel("Plot 1");
    EXPECT_EQ(panel.placeholder, panel.display->parentWidget());
    EXPECT_TRUE(panel.display->getAttached());
    EXPECT_TRUE(panel.display->isVisible());
    EXPECT_EQ(0, panel.placeholder->layout()->indexOf(panel.display));
    EXPECT_EQ(38, panel.display->frameStyle());
    EXPECT_EQ(QStringLiteral("Plot 1"), panel.display->getCaption());
    EXPECT_EQ(Qt::AlignCenter, panel.placeholder->alignment());
    EXPECT_EQ(QColor(Qt::white),
              panel.placeholder->palette().color(panel.placeholder->backgroundRole()));
    ASSERT_EQ(1, panel.placeholder->getMenu()->actions().size());
    EXPECT_EQ(QStringLiteral("Attach Window"), panel.placeholder->getMenu()->actions()[0]->text());
    EXPECT_TRUE(guitest::saveScreenshot(&panel.window, "display-attached"));
}

TEST(SubstitutableWidget, DetachedItKeepsItsSizeAtThePlaceholdersPoint) {
    Panel panel("Plot 2");
    const QSize size = panel.display->size();
    ASSERT_GT(size.width(), 50);
    const QPoint expected = panel.placeholder->mapToGlobal(QPoint(40, 90));
    panel.display->detach();

    EXPECT_FALSE(panel.display->getAttached());
    EXPECT_TRUE(panel.display->isWindow());
    EXPECT_TRUE(panel.display->isVisible());
    EXPECT_EQ(expected, panel.display->pos());
    EXPECT_EQ(size, panel.display->size());
    EXPECT_EQ(QStringLiteral("Plot 2"), panel.display->windowTitle());
    EXPECT_FALSE(panel.display->windowIcon().isNull());
    EXPECT_EQ(size, panel.placeholder->minimumSize());
    EXPECT_EQ(QSizePolicy::MinimumExpanding, panel.placeholder->sizePolicy().horizontalPolicy());
    QCoreApplication::processEvents();  // the layout passes leave it in force
    EXPECT_EQ(size, panel.placeholder->minimumSize());
    EXPECT_GE(panel.placeholder->width(), size.width());
    EXPECT_GE(panel.placeholder->height(), size.height());
    EXPECT_TRUE(guitest::saveScreenshot(&panel.window, "display-placeholder"));
    const QImage both = besideEachOther(&panel.window, panel.display);
    EXPECT_TRUE(guitest::saveScreenshot(both, "display-detached-beside-placeholder"));

    panel.display->attach();
    EXPECT_TRUE(panel.display->getAttached());
    EXPECT_EQ(panel.placeholder, panel.display->parentWidget());
    EXPECT_TRUE(panel.display->isVisible());
    EXPECT_EQ(QSize(0, 0), panel.placeholder->minimumSize());
    EXPECT_EQ(QSizePolicy::Ignored, panel.placeholder->sizePolicy().verticalPolicy());
    QCoreApplication::processEvents();
    EXPECT_EQ(QSize(0, 0), panel.placeholder->minimumSize());
}

TEST(SubstitutableWidget, DetachedWithAStoredGeometryOpensThere) {
    Panel panel("Plot 3");
    for (Savable* s : Savable::_savableList) {
        static const QMap<QString, QString> stored{
            {"GeometryX", "300"}, {"GeometryY", "200"}, {"GeometryH", "150"}, {"GeometryW", "250"}};
        if (s->getOwner() == "Plot 3" && stored.contains(s->getName()))
            s->setValueFromExt("Plot 3", s->getName(), stored.value(s->getName()));
    }
    panel.display->detach();
    EXPECT_EQ(QPoint(300, 200), panel.display->pos());
    EXPECT_EQ(QSize(250, 150), panel.display->size());
}

TEST(SubstitutableWidget, DoubleClicksDetachAndAttachOrGoToThePlaceholder) {
    Panel panel("Plot 4");
    QTest::mouseDClick(panel.display, Qt::LeftButton);
    EXPECT_FALSE(panel.display->getAttached());
    QTest::mouseDClick(panel.display, Qt::LeftButton);
    EXPECT_TRUE(panel.display->getAttached());

    Panel fixed("Plot 5", nullptr, false);
    EventCounter placeholderClicks(fixed.placeholder, QEvent::MouseButtonDblClick);
    QTest::mouseDClick(fixed.display, Qt::LeftButton);
    EXPECT_TRUE(fixed.display->getAttached());
    EXPECT_EQ(1, placeholderClicks.count);
}

TEST(SubstitutableWidget, ClosingTheWindowPutsItBackOnTheNextPass) {
    Panel panel("Plot 6");
    panel.display->detach();
    EXPECT_FALSE(panel.display->close());
    EXPECT_FALSE(panel.display->getAttached());
    ASSERT_TRUE(guitest::waitUntil([&] { return panel.display->getAttached(); }));
    EXPECT_EQ(panel.placeholder, panel.display->parentWidget());
}

TEST(SubstitutableWidget, APlaceholderTakesItsDetachedDisplayAlong) {
    auto panel = std::make_unique<Panel>("Plot 7");
    QPointer<SubstitutableWidget> display = panel->display;
    display->detach();
    ASSERT_TRUE(display->isWindow());
    delete panel->placeholder;
    EXPECT_TRUE(display.isNull());
    panel.reset();

    auto attached = std::make_unique<Panel>("Plot 8");
    display = attached->display;
    attached.reset();
    EXPECT_TRUE(display.isNull());
}

TEST(SubstitutableWidget, ThePlaceholdersMenuBringsTheDisplayBack) {
    Panel panel("Plot 9");
    panel.display->detach();
    QthResponderScope scope(
        [](QthModalRequest& r) { EXPECT_TRUE(r.triggerAction("Attach Window")); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            panel.placeholder->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel.placeholder, &event);
    EXPECT_TRUE(panel.display->getAttached());
}

TEST(SubstitutableWidget, AskItsMenuReceiverForTheContextMenu) {
    MenuOwner owner;
    Panel panel("Plot 10", nullptr, true, &owner);
    const QPoint global = panel.display->mapToGlobal(QPoint(7, 9));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(7, 9), global);
    QApplication::sendEvent(panel.display, &event);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ((QList<QPoint>{global}), owner.requests);
}

TEST(SubstitutableWidget, AnOwnerWithoutTheMenuSlotIsLeftAlone) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) warnings << text;
        });
    QObject owner;
    {
        Panel panel("Plot 12", nullptr, true, &owner);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(7, 9),
                                panel.display->mapToGlobal(QPoint(7, 9)));
        QApplication::sendEvent(panel.display, &event);
        EXPECT_TRUE(event.isAccepted());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(QStringList{}, warnings.filter("popupMenu"));
}

TEST(SubstitutableWidget, TheOwnersMenuActionFollowsTheState) {
    Panel panel("Plot 11");
    QAction action("something", nullptr);
    QSignalSpy asks(panel.display.data(), &RemovableWidget::requestAttach);
    panel.display->updateDetachMenuItem(&action);
    EXPECT_EQ(QStringLiteral("DetachWindow"), action.text());
    EXPECT_FALSE(action.icon().isNull());
    const qint64 iconKey = action.icon().cacheKey();
    panel.display->updateDetachMenuItem(&action);  // same state: unchanged
    EXPECT_EQ(iconKey, action.icon().cacheKey());

    action.trigger();
    ASSERT_FALSE(panel.display->getAttached());
    EXPECT_EQ(1, asks.count());
    panel.display->updateDetachMenuItem(&action);
    EXPECT_EQ(QStringLiteral("AttachWindow"), action.text());
    action.trigger();
    EXPECT_TRUE(panel.display->getAttached());
    EXPECT_EQ(2, asks.count());

    panel.display->updateDetachMenuItem(&action);
    panel.display->detach();
    panel.display->attach();  // the action is still bound to detach() alone
    asks.clear();
    action.trigger();
    EXPECT_EQ(1, asks.count());
    EXPECT_FALSE(asks.at(0).at(0).toBool());
}

TEST(SubstitutableWidget, DisplaysOnTopFollowTheirOptionAndTheClient) {
    bool keepOnTop = true;
    bool dontKeep = false;
    Panel a("Plot 12", &keepOnTop);
    Panel b("Plot 13", &dontKeep);
    Panel c("Plot 14", nullptr);
    Panel attached("Plot 15", &keepOnTop);
    a.display->detach();
    b.display->detach();
    c.display->detach();
    EXPECT_TRUE(a.display->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(b.display->windowFlags() & Qt::WindowStaysOnTopHint);

    a.window.activateWindow();
    ASSERT_TRUE(guitest::waitUntil([&] { return QApplication::activeWindow() == &a.window; }));
    const auto onTop = [](const Panel& p) {
        return bool(p.display->windowFlags() & Qt::WindowStaysOnTopHint);
    };
    SubstitutableWidget::moveDisplaysOnTop(false);
    EXPECT_FALSE(onTop(a));
    EXPECT_FALSE(onTop(b));
    EXPECT_FALSE(onTop(c));
    EXPECT_TRUE(a.display->isVisible());
    EXPECT_TRUE(onTop(attached));  // attached displays are left alone
    SubstitutableWidget::moveDisplaysOnTop(true);
    EXPECT_TRUE(onTop(a));
    EXPECT_FALSE(onTop(b));
    EXPECT_FALSE(onTop(c));
    EXPECT_TRUE(guitest::waitUntil([&] { return QApplication::activeWindow() == &a.window; }));

    keepOnTop = false;
    a.display->checkFlags(false);
    EXPECT_FALSE(onTop(a));
    keepOnTop = true;
    a.display->checkFlags(true);
    EXPECT_FALSE(onTop(a));
    a.display->checkFlags(false);
    EXPECT_TRUE(onTop(a));
}

}  // namespace

#include "substwidget_test.moc"
