#pragma once
// The test-sheet export: a panel control shown as one "Export" button. It keeps the
// values the server acknowledges for its named "Connect" entries, renders each as
// text by the entry's attributes ("Display", "Scale", "Offset", "Choices",
// "Identifier", "Separator") and on a click fills the form fields of a PDF template
// with these texts (testsheet.h) and saves the sheet under a name the user confirms.
// Display pages add texts of their own through injectData. GUI thread only.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/controls/control.h"

class QPushButton;
class QWidget;

class DataExport : public Control {
    Q_OBJECT
public:
    enum _Display { None = 0, Serial, Bool, MacL, MacH, Enum, String, StringList };

    DataExport(QWidget* parent, QString device, QString templatePath);
    ~DataExport() override;

    void addConnectAttribute(const QString& connect, const QString& attribute,
                             const QString& value) override;

    void receive(const QString& name, int value, int index);
    void receiveString(const QString& name, int index, int length, int* val);
    // Four characters of a text; an index beyond the connect's entries is ignored.
    void addWord(const QString& name, unsigned index, int word);
    // Sets the text of key in every export control.
    static void injectData(const QString& key, const QString& value);

    void evaluateAttributes();
    void renderNumber(const QString& name);
    void renderDisplay(const QString& name);
    void genPDF();

    // Display kind of a "Display" name, None for an unknown one.
    static _Display displayKind(const QString& name);

    QString getDevice() const { return device; }
    QString getTemplate() const { return templatePath; }
    QString getSheetName() const { return sheetName; }
    const QMap<QString, QString>& getRenderedTexts() const { return rendered; }
    QPushButton* getButton() const { return button; }
    static const QList<DataExport*>& exportList() { return _exportList; }

private:
    static QList<DataExport*> _exportList;

    QPushButton* button = nullptr;
    QString device;
    QString templatePath;
    QString sheetName;
    QMap<QString, int> values;
    QMap<QString, QStringList> words;
    QMap<QString, QString> rendered;
    QMap<QString, QMap<QString, QString>> attributes;
};
