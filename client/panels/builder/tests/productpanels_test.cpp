// The panels that come with the products, opened by the client of their product
// (the test window is a controller of the core's product code) and by another one.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "base/telegram.h"
#include "client/controls/edit.h"
#include "client/controls/label.h"
#include "client/controls/tabs.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "util/tests/guitest.h"

namespace {

class ProductPanels : public PanelFiles {};

TEST_F(ProductPanels, TheCorePanelTalksToTheControllersValue) {
    start();
    fake.answerAll();
    Panel* p = window->openFile(QStringLiteral(PRODUCTS_DIR "/core.ovc"));
    ASSERT_TRUE(p) << qPrintable(boxTexts.join("\n"));
    const QList<Tabs*> tabs = p->findChildren<Tabs*>();
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs[0]->getTabWidget()->count(), 2);
    bool dialogButton = false;
    for (QPushButton* b : p->findChildren<QPushButton*>())
        dialogButton = dialogButton || b->text() == QLatin1String("Details");
    EXPECT_TRUE(dialogButton);

    Label* value = nullptr;
    for (Label* l : p->findChildren<Label*>())
        if (!value && l->getLabel()->text().startsWith(QLatin1String("Value"))) value = l;
    Edit* edit = p->findChild<Edit*>();
    ASSERT_TRUE(value && edit);
    ASSERT_TRUE(guitest::waitUntil([&] { return value->getLabel()->text() == "Value: 0"; }))
        << qPrintable(value->getLabel()->text());

    window->resize(window->sizeHint().expandedTo(QSize(640, 420)));
    window->show();
    edit->lineEdit()->setFocus();
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("42"));
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(guitest::waitForTelegram(fake, [](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == 2 && t.Data[0] == 42;
    }));
    // The server answers a client's SET with the ACK every client of the value hears.
    ack(2, 0, 42);
    ASSERT_TRUE(guitest::waitUntil([&] { return value->getLabel()->text() == "Value: 42"; }))
        << qPrintable(value->getLabel()->text());
    QCoreApplication::processEvents();
    EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-core-builder")));
}

// A panel of another product is refused with the message, and nothing is built.
TEST_F(ProductPanels, PanelsOfOtherProductsAreRefused) {
    start();
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    int others = 0;
    int ours = 0;  // the products of the core's code
    for (const QFileInfo& f : panels) {
        if (f.baseName() == QLatin1String("core") || f.baseName() == QLatin1String("test")) {
            ++ours;
            continue;
        }
        SCOPED_TRACE(qPrintable(f.fileName()));
        ++others;
        boxTexts.clear();
        EXPECT_FALSE(window->openFile(f.absoluteFilePath()));
        ASSERT_EQ(boxTexts.size(), 1);
        EXPECT_TRUE(boxTexts[0].endsWith(QLatin1String("Panel doesn't match the current product.")))
            << qPrintable(boxTexts[0]);
    }
    EXPECT_GE(others, 1);
    EXPECT_EQ(others + ours, panels.size());
}

}  // namespace
