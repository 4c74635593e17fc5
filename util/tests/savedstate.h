#pragma once
// What tests of saved widget states share: the client's profile walk over the
// saved values of an owner, and the owner of a removable widget's place.

#include <QMap>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "util/removablewidget.h"
#include "util/savable.h"

namespace savedstate {

// A profile walk as the client does it: every registered value of the owner,
// in registry order, gets its stored text when there is one.
inline void loadProfile(const QString& owner, const QMap<QString, QString>& stored) {
    const QList<Savable*> all = Savable::_savableList;
    for (Savable* s : all)
        if (s->getOwner() == owner && stored.contains(s->getName()))
            s->setValueFromExt(owner, s->getName(), stored.value(s->getName()));
}

// The owner of a removable widget's place: takes it out into a window of
// its own and puts it back, as a tab container does. Owns the widget.
class Place : public QWidget {
public:
    explicit Place(RemovableWidget* w) : widget(w) {
        auto* layout = new QVBoxLayout(this);
        w->setParent(this);
        layout->addWidget(w);
        QObject::connect(w, &RemovableWidget::requestAttach, this, [this](bool att) {
            if (att) {
                widget->setParent(this);
                this->layout()->addWidget(widget);
            } else {
                this->layout()->removeWidget(widget);
                widget->setParent(nullptr);
            }
            widget->show();
            widget->setAttached(att);
        });
    }
    ~Place() override {
        if (widget && widget->parentWidget() != this) delete widget.data();
    }
    QPointer<RemovableWidget> widget;
};

}  // namespace savedstate
