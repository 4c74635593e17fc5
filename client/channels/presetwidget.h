#pragma once
// Snapshot presets: PresetWidget is the table in which the user names sets of
// data groups and single channels whose data one command stores to files. One
// row per preset (PresetInfo), one tick column per whole "StoreGroup" group or
// per channel of any other group (HeaderInfo). Each preset numbers its files
// through its own SnapshotRequester. The columns follow the channel dialog's
// signals. GUI thread only.

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "util/datagroup.h"

class ChannelInfo;
class ChannelWidget;
class DocNode;
class PresetWidget;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class SnapshotRequester;

// One tick column.
class HeaderInfo : public QObject {
    Q_OBJECT
public:
    HeaderInfo(PresetWidget* owner, const QString& title, const QString& subTitle, int position,
               int dGroup, int channel);
    ~HeaderInfo() override;

    // Long texts show their first and last four characters; the tool tip has it all.
    void setSubTitle(const QString& text);
    // A whole-group column shows how many channels it holds, "(3x)".
    void updateChannelCounter();
    void addToGrid(QGridLayout* grid);
    void removeFromGrid(QGridLayout* grid);

    int getDGroup() const { return dGroup; }
    int getChannel() const { return channel; }
    int getPosition() const { return position; }
    void setPosition(int p) { position = p; }
    QLabel* getTitleLabel() const { return titleLabel; }
    QLabel* getSubTitleLabel() const { return subTitleLabel; }
    QPushButton* getConfigButton() const { return configButton; }

    // The channel numbers the column stands for. A set of numbers rather than
    // bits, so channels 32 apart stay apart.
    QSet<int> channels;

public slots:
    void configPressed();

private:
    PresetWidget* owner;
    QLabel* titleLabel;
    QLabel* subTitleLabel;
    QPushButton* configButton;
    int dGroup;
    int channel;
    int position;
};

// One preset row.
class PresetInfo : public QObject {
    Q_OBJECT
public:
    PresetInfo(PresetWidget* owner, const QString& name, int index, int fileNo,
               const QList<HeaderInfo*>& columns, const QMap<int, DataGroup>& groups,
               const QList<DataGroup::FragDGroupId>& selection);
    ~PresetInfo() override;

    void addCheckbox(const HeaderInfo* column);
    void removeCheckbox(const HeaderInfo* column);
    // The row of list place place.
    void addToGrid(QGridLayout* grid, int place);
    void removeFromGrid(QGridLayout* grid);

    int index;
    QList<DataGroup::FragDGroupId> selection;  // in the order ticked
    bool permanent = false;

    SnapshotRequester* getRequester() const { return requester; }
    QLineEdit* getNameEdit() const { return nameEdit; }
    QLineEdit* getFileNoEdit() const { return fileNoEdit; }
    QPushButton* getDeleteButton() const { return deleteButton; }
    QPushButton* getResetButton() const { return resetButton; }
    const QList<QCheckBox*>& getCheckboxes() const { return checkboxes; }

public slots:
    void resetFileNumber();
    void setFileNo(int n);
    void nameChanged(const QString& name);
    void deletePressed();
    void onCheckboxToggle();

private:
    PresetWidget* owner;
    QList<QCheckBox*> checkboxes;  // in column order
    SnapshotRequester* requester;  // child
    QPushButton* deleteButton;
    QLineEdit* nameEdit;
    QLineEdit* fileNoEdit;
    QPushButton* resetButton;
};

class PresetWidget : public QWidget {
    Q_OBJECT
public:
    // channels and groups must outlive the widget.
    PresetWidget(QWidget* parent, ChannelWidget* channels, const QMap<int, DataGroup>& groups);

    // index below 0 appends; otherwise the preset goes after every one of
    // index <= index.
    void addPreset(const QString& name, int fileNo, int index,
                   const QList<DataGroup::FragDGroupId>& selection);
    void removePreset(int index);
    void clear();
    HeaderInfo* addColumn(const QString& title, const QString& subTitle, int position, int dGroup,
                          int channel);
    void removeColumn(HeaderInfo* column);
    void updateWidget();

    QString createPresetName() const;
    QString createUniqueShortName(const QString& name) const;
    QStringList getPresetNames() const;
    // Places outside the list: empty, and permanent.
    bool getPresetEmpty(int index) const;
    bool isPresetPermanent(int index) const;
    DataGroup::FragDGroupId getDGroupId(int position) const;
    QList<DataGroup::FragDGroupId> getDGroupListByPreset(int index) const;
    void requestSnapshot(int index, bool delayed);
    void requestSnapshotPerm(int index, bool on);

    void saveToXml(DocNode* node) const;
    // Null keeps the presets; otherwise every child element becomes one, and
    // the indexes are the list places afterwards.
    void loadFromXml(const DocNode* node);
    void saveToRegistry(QSettings* settings) const;
    void loadFromRegistry(QSettings* settings);

    // "3 5:2": group 3 whole, channel 2 of group 5. Unreadable numbers are 0;
    // with where given each such fallback is traced with it.
    static QString dGroupText(const QList<DataGroup::FragDGroupId>& selection);
    static QList<DataGroup::FragDGroupId> parseDGroupText(const QString& text,
                                                          const QString& where = QString());

    const QList<PresetInfo*>& getPresets() const { return presets; }
    const QList<HeaderInfo*>& getColumns() const { return columns; }
    QGridLayout* getGrid() const { return grid; }
    QPushButton* getAddButton() const { return addButton; }
    QPushButton* getCloseButton() const { return closeButton; }
    // The side of the square buttons.
    static int buttonSide();

signals:
    void quit();
    void channelDialogRequestByDGroup(int dGroup);
    void presetListChanged();

public slots:
    void onChannelChange(const ChannelInfo& channel);
    void addPresetRequest();
    void presetNameChanged();
    void requestDataConfigDlg(int dGroup);

private:
    friend class PresetInfo;
    void removePresetObject(PresetInfo* preset);

    const QMap<int, DataGroup>& groups;  // not owned
    ChannelWidget* channelWidget;        // not owned
    QGridLayout* grid;
    QPushButton* addButton;
    QPushButton* closeButton;
    QPushButton* defaultButton;
    QList<PresetInfo*> presets;  // ascending index
    QList<HeaderInfo*> columns;  // list place == position
};
