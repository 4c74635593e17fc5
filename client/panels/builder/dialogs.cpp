// How a panel dialog opens: by its button in the panel, from a main-window menu,
// on the server's first telegram, when its panel closes, on a telegram whose
// value passes its condition, or on every change of a condition; and the actions
// of the main window's menus and tool bar.

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>

#include "base/error.h"
#include "client/core/formulas.h"
#include "client/core/qtclient.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

QPushButton* Qtclient::setupDialog(PanelDialog* dialog, const DocNode* node, QString caption,
                                   QWidget* parent, Panel* panel) {
    dialog->setWindowTitle(caption);
    const QString popup = node->FindAttr(QStringLiteral("Popup"), QStringLiteral("Button"));
    const QString icon = node->FindAttr(QStringLiteral("Icon"), QString());
    const int address = findAndTranslateInt(*evaluator, node, QStringLiteral("Address"));
    const int index = findAndTranslateInt(*evaluator, node, QStringLiteral("Index"));
    const auto has = [&popup](const char* word) { return popup.contains(QLatin1String(word)); };
    // Every way in opens the dialog: the clicked and triggered flags are no "up".
    const auto open = [dialog] { dialog->popup(true); };

    QPushButton* button = nullptr;
    if (has("Button") || has("Hidden")) {
        button = new QPushButton(caption, parent);
        if (!icon.isEmpty()) {
            button->setIcon(QIcon(findPixmap(icon)));
            const int side = button->sizeHint().height();
            button->setFixedSize(side, side);
        }
        connect(button, &QPushButton::clicked, dialog, open);
        if (has("Hidden")) {
            button->hide();
            dialog->setButton(button);
            dialog->setShowBtnMsg(address, index);
            if (panel) panel->addDialog(address, index, dialog);
        }
    }
    if (has("Connect")) {
        connect(this, &Qtclient::serverResponding, dialog, open);
        if (isConnected && serverAnswered) dialog->popup(true);
    }
    if (has("Close") && panel) connect(panel, &Panel::closing, dialog, &PanelDialog::popupModal);
    if (has("Telegram")) {
        dialog->setCondition(nullptr,
                             node->FindAttr(QStringLiteral("PopupCond"), QStringLiteral("==0")));
        dialog->setPopupMsg(address, index);
        if (panel) panel->addDialog(address, index, dialog);
        connect(this, &Qtclient::enablePopups, dialog, &PanelDialog::enablePopup);
    }
    if (has("Condition")) {
        Condition* c =
            makePanelCondition(panel, node->FindAttr(QStringLiteral("PopupCond"), QString()), node);
        if (c) {
            connect(c, &Condition::changed, dialog, open);
            connect(this, &Qtclient::enablePopups, dialog, &PanelDialog::enablePopup);
        }
    }
    for (QMenu* menu : {fileMenu, windowMenu, displaysMenu, serverMenu, settingsMenu, helpMenu}) {
        if (!menu) continue;
        const QString key =
            QStringLiteral("Menu:") + QString(menu->title()).remove(QLatin1Char('&'));
        if (!popup.contains(key)) continue;
        // The dialog owns the entry: it goes when the dialog replaces or deletes it.
        auto* action = new QAction(caption, dialog);
        if (!icon.isEmpty()) action->setIcon(QIcon(findPixmap(icon)));
        connect(action, &QAction::triggered, dialog, open);
        menu->addAction(action);
        dialog->setAction(action);
        break;
    }
    return button;
}

Condition* Qtclient::makePanelCondition(Panel* panel, const QString& expression,
                                        const DocNode* node) {
    Condition* c = nullptr;
    try {
        c = makeXmlCondition(expression, QString::fromStdString(node->source), node->line, false);
    } catch (const XmlError& e) {
        // Some of the evaluator's errors leave out the place they are given.
        const std::string place = XmlError(std::string(), node->source, node->line).message;
        if (e.message.compare(0, place.size(), place) == 0) throw;
        throw XmlError(e.message, node->source, node->line);
    }
    // A panel's conditions go with it, so that reloading does not leave the
    // conditions of closed panels to be re-checked on every variable change.
    if (c && panel) c->setParent(panel);
    return c;
}

QAction* Qtclient::mkAction(const QString& text, const QString& toolTip, const char* slot,
                            const char* const* image, const QString& shortcut,
                            const char* const* disabledImage) {
    auto* a = new QAction(text, this);
    a->setShortcut(QKeySequence(shortcut, QKeySequence::NativeText));
    a->setToolTip(toolTip);
    if (image) a->setIcon(qth_makeIcon(image, disabledImage));
    const QByteArray signature = QByteArray("1") + QMetaObject::normalizedSignature(slot);
    if (signature.contains("bool")) {
        a->setCheckable(true);
        connect(a, SIGNAL(toggled(bool)), this, signature.constData());
    } else {
        connect(a, SIGNAL(triggered()), this, signature.constData());
    }
    return a;
}
