#pragma once
// A Savable is one named option of a widget or plug-in whose value outlives
// the program run, held as text beside the value it had before an outside
// value replaced it and the default that counts as unchanged. Every Savable
// built with the full constructor is listed in Savable::_savableList, in the
// order of construction; the client walks that list to write the profile and
// the settings and to hand stored values back through setValueFromExt, and
// the owner hears of a restored value through notifyChanged. The class knows
// nothing of files or keys. GUI thread only, no locks.

#include <QList>
#include <QObject>
#include <QString>

#include "util/marloutil_export.h"

class MARLOUTIL_EXPORT Savable : public QObject {
    Q_OBJECT
public:
    // Registers the object. A non-empty slot (a SLOT() text) of receiver, or of
    // parent when receiver is null, is connected to notifyChanged. An empty name
    // or owner makes the object frozen from the start.
    Savable(QObject* parent, const QString& name, const QString& owner, bool inProfile,
            const char* slot = nullptr, QObject* receiver = nullptr);
    // A plain carrier of a value: no parent, null texts, never registered or saved.
    Savable();
    ~Savable() override;

    QString getName() const { return name; }
    QString getOwner() const { return owner; }
    QString getValue() const { return value; }
    bool getInProfile() const { return inProfile; }
    // Not frozen and the value differs from the default.
    bool getToBeSaved() const;
    // An outside value replaced a current value that was not empty.
    bool hasValueFromExt() const { return !preExtValue.isEmpty(); }

    // The current value becomes the default, so an unchanged initial value is not saved.
    void setValueDefault() { defaultValue = value; }
    // Never saved and never changed from outside again.
    void freeze() { frozen = true; }

    // Every registered object, in the order of construction. The list lives
    // until the process ends, so a Savable destroyed late at exit still finds it.
    static QList<Savable*>& _savableList;

signals:
    void notifyChanged(QString name, QString newValue);

public slots:
    void setValue(QString value);
    void setValue(double value);  // the shortest text that reads back as value
    void setValue(int value);
    void setValue(long value);
    void setValue(long long value);
    void setValue(const Savable& value);
    // Takes a stored value for (owner, name); only the first matching non-null
    // value of the object's life is taken, and only a changed one is announced.
    void setValueFromExt(QString plugin, QString name, QString value);
    // Back to the value that was current before the outside value.
    void restore() { value = preExtValue; }

private:
    QString name;
    QString owner;
    QString value;
    QString preExtValue;
    QString defaultValue;
    bool inProfile = false;
    bool fromExt = false;
    bool frozen = false;
};
