#pragma once
// The display wizard: a modal dialog in which the user either picks an
// extension (a panel file of the panel folder or the program folder that
// declares itself for the chosen data group) or arranges registered plug-in
// types into a processing chain under a new name; save() writes that chain as
// a panel file the client then opens. GUI thread only.

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <bitset>
#include <vector>

class ChannelWidget;
class ListEditor;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class DWizard : public QDialog {
    Q_OBJECT
public:
    struct ExtensionInfo {
        QString caption;
        QString path;  // folder + "/" + file name
        QPixmap icon;  // null when the file names none that loads
    };

    // channels and channelWindow are borrowed and may be null.
    DWizard(QWidget* parent, std::bitset<64> productMask, ChannelWidget* channels,
            QDialog* channelWindow, const QString& folder, bool overwrite);

    // The file to open or to write; group, when given, gets the chosen data group.
    QString getFilename(int* group = nullptr) const;
    bool getCustomExtension() const;
    QString getTitle() const;
    // Writes the chain as a panel file when "Create New" is chosen.
    void save();

    // The program's own folder, searched for prepared panels before the save folder; the
    // program's folder unless set (an empty folder resets it; tests use a scratch folder).
    static QString programFolder();
    static void setProgramFolder(const QString& folder);

    // Whether the file is a panel declaring itself for group; fills caption and icon.
    static bool checkExtension(ExtensionInfo* info, int group, const QString& folder);

    void configureListEditor(bool extended);
    void rebuildChannelEditor();
    bool rebuildExtEditor();
    void findExtensions(int group);
    void findExtensionsInPath(int group, const QString& folder);

    const std::vector<ExtensionInfo>& getExtensions() const { return extensions; }
    ListEditor* getChainEditor() const { return chainEditor; }
    QLineEdit* getNameEdit() const { return nameEdit; }
    QComboBox* getGroupChoice() const { return groupChoice; }
    QComboBox* getExtensionChoice() const { return extensionChoice; }
    QPushButton* getChannelButton() const { return channelButton; }
    QPushButton* getOkButton() const { return okButton; }
    QPushButton* getCancelButton() const { return cancelButton; }
    std::bitset<64> getProductMask() const { return productMask; }

    QSize sizeHint() const override;

public slots:
    void showChannelDlg();
    void onExtEditorChange();
    void onChanEditorChange();
    void onOk();
    int getDataGroup() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The element lists take the width of their widest entry.
    void fitElementLists();
    // Why name can't be a file name, or empty when it can.
    static QString badNameReason(const QString& name);
    QString newPath() const;

    ListEditor* chainEditor;
    QLineEdit* nameEdit;
    QComboBox* groupChoice;
    QComboBox* extensionChoice;
    QPushButton* channelButton;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QLabel* nameLabel;
    std::vector<ExtensionInfo> extensions;
    QString folder;
    bool overwrite;
    std::bitset<64> productMask;
    ChannelWidget* channels;  // not owned
    QDialog* channelWindow;   // not owned
    std::vector<int> groupNumbers;
    // The file onOk found there and this run agreed to replace (or overwrite on).
    bool replaceConfirmed = false;
};
