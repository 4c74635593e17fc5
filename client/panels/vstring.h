#pragma once
// A VString is a named display text chosen by an integer key: one stored text per
// key, the current key, and the user's alias table applied to a copy of the chosen
// text each time it is evaluated. Captions, tab texts and choice lists bind to it
// through textChanged, so a server value or an alias edit changes what is on
// screen without rebuilding a panel.
//
// The client's one VStringManager keeps every string by name, builds them from
// "String" elements and plain captions, resolves "$name$" references, keeps the
// alias table (source, alias, group) and binds strings whose key follows a server
// parameter to one hidden receiver control per (address, index). It owns the
// strings and the receivers. GUI thread only.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "client/controls/values.h"

class Control;
class DocNode;
struct UcAckTelegram;

class VString : public QObject {
    Q_OBJECT
public:
    VString(QString name, QObject* parent);

    QString getName() const { return name; }
    int getKey() const { return currentKey; }
    int getKeyAddress() const { return keyAddress; }
    int getKeyIndex() const { return keyIndex; }

    // A null text is ignored; any other, the empty text included, is stored for key.
    void setText(int key, const QString& text);
    // Taken by the manager when the string is registered; address 0: a static string.
    void setKeyAddress(int address, int index);
    // Entry i of aliases replaces entry i of sources, in list order.
    void setAliases(const QStringList& sources, const QStringList& aliases);
    void makeCurrent();
    // The visible text; empty while no text was ever chosen.
    QString getText() const;

    // Replaces every case-sensitive occurrence of each source by its alias, pair after
    // pair, so a later pair sees what an earlier one produced. Pairs with an empty
    // alias or an empty source are skipped.
    static void applyAliases(QString& text, const QStringList& sources, const QStringList& aliases);

public slots:
    void setKey(int key);

signals:
    void textChanged(QString text);

private:
    QString name;
    QString text;  // null until a text for the current key was found
    QMap<int, QString> texts;
    QStringList sourceNames;
    QStringList aliasNames;
    int currentKey = 0;
    int keyAddress = 0;
    int keyIndex = 0;
};

class VStringManager : public QObject {
    Q_OBJECT
public:
    explicit VStringManager(QObject* parent = nullptr);
    ~VStringManager() override;

    VString* findVString(const QString& name) const;
    // "$name$": the registered string or null. Plain text: the string of that name,
    // or a new static string showing the text (registered unless it is empty).
    VString* evaluate(const QString& caption);
    // The text with a "$name$" reference (or, with bareName, a whole name) replaced by
    // that string's text; any other text gets the alias table applied.
    QString translate(const QString& text, bool bareName);

    // A "String" element with a non-empty "Name"; null (nothing registered) otherwise.
    QObject* constructVString(const DocNode* node);
    // A static string whose key-0 text is "Name[=Id]:..." of the children without
    // a "Condition"; null for a null node.
    QObject* constructVStringFromList(const QString& name, const DocNode* node);
    VString* constructStaticVString(const QString& text, const QString& name);
    // Replaces an entry of the same name; the earlier string stays alive.
    void addVString(VString* string);
    // The string and its receiver stay.
    void removeVString(VString* string);

    // An empty source is ignored; a listed source only gets the new alias.
    void addAlias(const QString& source, const QString& alias, const QString& group);
    void clearAliases();
    // In the order the entries were added (file order for an alias file).
    void getAliases(QStringList& sources, QStringList& aliases) const;
    QStringList getGroupNames() const;
    // Replaces the table by the "source -> alias" lines of the file. An empty path
    // does nothing; an unreadable file leaves the table.
    void setAliasFile(const QString& path);

signals:
    void clientConnected();
    // The telegram is valid only during the emission.
    void ackTel(UcAckTelegram* tel);
    void send(bool set, int id, int index, int value);

private:
    void handAliases();

    QMap<QString, VString*> strings;
    QMap<IndexedAddr, Control*> receivers;  // owned through Qt parenthood
    QStringList sourceNames;
    QStringList aliasNames;
    QStringList groupNames;
    QList<int> orderNumbers;
};
