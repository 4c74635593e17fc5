#include "util/savable.h"

#include <QLocale>

namespace {

// Made on first use and never freed: Savables of other libraries and static
// objects may be built before this file's statics and destroyed after them.
QList<Savable*>& registry() {
    static QList<Savable*>* list = new QList<Savable*>;
    return *list;
}

}  // namespace

QList<Savable*>& Savable::_savableList = registry();

Savable::Savable(QObject* parent, const QString& name_, const QString& owner_, bool inProfile_,
                 const char* slot, QObject* receiver)
    : QObject(parent),
      name(name_),
      owner(owner_),
      value(QLatin1String("")),
      preExtValue(QLatin1String("")),
      defaultValue(QLatin1String("")),
      inProfile(inProfile_),
      frozen(name_.isEmpty() || owner_.isEmpty()) {
    registry().append(this);
    QObject* target = receiver ? receiver : parent;
    if (slot && *slot && target)
        connect(this, SIGNAL(notifyChanged(QString, QString)), target, slot);
}

Savable::Savable() : QObject(nullptr) {}

Savable::~Savable() {
    registry().removeOne(this);
}

bool Savable::getToBeSaved() const {
    return !frozen && value != defaultValue;
}

void Savable::setValue(QString text) {
    value = text;
}

void Savable::setValue(double number) {
    // The shortest text that reads back as the same double; six digits would
    // bring back another value than was kept. Older six-digit texts read as ever.
    value = QString::number(number, 'g', QLocale::FloatingPointShortest);
}

void Savable::setValue(int number) {
    value = QString::number(number);
}

void Savable::setValue(long number) {
    value = QString::number(number);
}

void Savable::setValue(long long number) {
    value = QString::number(number);
}

void Savable::setValue(const Savable& other) {
    value = other.value;
}

void Savable::setValueFromExt(QString plugin, QString name_, QString text) {
    if (frozen || fromExt) return;
    if (name_ != name || plugin != owner) return;
    if (text.isNull()) return;
    fromExt = true;
    if (text == value) return;
    preExtValue = value;
    value = text;
    emit notifyChanged(name, value);
}
