#pragma once
// A ViewPage is one display area of the client: a frame holding one chain of
// display plug-ins, created by type name from the registry, and above it a
// channel bar with the channel selector, the client's three channel controls
// and the four snapshot buttons. The page binds its chain to one channel and
// owns the SnapshotRequester behind its buttons. GUI thread only.

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "display/framework/gplugin.h"
#include "display/plotdeck_export.h"
#include "util/datagroup.h"

class Channel;
class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Savable;
class SnapshotRequester;

class PLOTDECK_EXPORT ViewPage : public QFrame {
    Q_OBJECT

public:
    enum ChannelSelectMode : int { Hidden = 0, Restricted = 1, All = 2, FromDataGroup = 3 };

    // groups is kept by reference and must outlive the page. With leftAlign
    // the plug-in widgets sit in a left column.
    ViewPage(QWidget* parent, QString caption, const QMap<int, DataGroup>& groups, bool leftAlign);
    ~ViewPage() override;

    // Creates a plug-in of the type, applies the options and appends it to
    // the chain; null (and nothing changed) when no type of that name makes one.
    GPlugin* addPlugin(QString type, QString name, QStringList keys, QStringList values);
    QStringList getPlugins() const;
    static QList<const GPlugin::PluginDescriptor*>* getPluginTypes() { return GPlugin::_typeList; }
    // The caption of a channel in the selector and the client's channel dialog; the
    // name alone when there is no group or the group's caption words give no text.
    static QString buildChannelDescriptor(const DataGroup* group, int channel, QString name,
                                          int sampleTimeCount, int signal, QString signalList);

    void setChannelNo(int channel);
    void setDataGroup(int group);
    void setSelectMode(ViewPage::ChannelSelectMode mode);
    void setChannelList(const QVector<Channel*>& list);
    void showSnapshotButtons(bool show);
    void showChannelControls(bool source, bool sampleTime, bool average);
    void setChannelControlWidgets(QWidget* source, QWidget* sampleTime, QWidget* average);

    int getStretch() const;
    const DataGroup* findDataGroup(bool pageFirst) const;
    Channel* findChannelObject(int channel) const;
    ChannelSelectMode getEffectiveSelectMode() const;
    GPlugin* getFirstPlugin() const { return firstPlugin; }
    int getChannelNo() const;  // the stored "ChannelNumber"; -1 for none
    int getRequestedChannel() const { return requestedChannel; }
    SnapshotRequester* getRequester() const { return requester; }
    QComboBox* getChannelCombo() const { return channelCombo; }
    QFrame* getChannelBar() const { return channelBar; }
    QPushButton* getSnapshotButton(int k) const;  // now, next, always, configure
    const QVector<int>& getComboChannels() const { return comboChannels; }

signals:
    void rangeSelected(QRect range, GPlugin::DataTrigger origin);
    void pointSelected(::Int32 point, ::Int32 targetAddr, ::Int32 targetIdx);
    void angleSelected(::Int32 range);
    void pathSelected(PathList path, GPlugin::DataTrigger origin);
    void gridSelected(PathList rect, ::Int32 pointsX, ::Int32 pointsY, GPlugin::DataTrigger origin);
    void genericTel(void* tel);
    void statusChanged(QString text, int displayTime, int severity);
    void closing();
    void searchPluginIn(QString name, GPlugin* ptr);
    void searchPluginOut(QString name, GPlugin* ptr);
    void channelChange(int channel);
    void channelDialogRequestByDGroup(int dGroup);
    void broadcastData(QString ident, QString data);

public slots:
    void setSignalList(QString list);
    void updateDisplay();

protected slots:
    void replayLastFrame();
    void changeChannel(bool byUser);
    void changeChannel() { changeChannel(true); }
    void changeSetting(QString name, QString value);
    void channelDialog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addReceiver(GPlugin* plugin);
    void rebuildCombobox();
    void updateSnapshotMgrs();
    void storeChannel(int channel);
    void takeLastDataGroup();
    QString makeChannelDescr(const Channel* channel) const;
    bool visible(const DataGroup* g) const;

    QVBoxLayout* pluginLayout;
    QVBoxLayout* outerLayout = nullptr;
    QHBoxLayout* channelBarLayout;
    QComboBox* channelCombo;
    QWidget* sourceWidget = nullptr;
    QWidget* sampleTimeWidget = nullptr;
    QWidget* averageWidget = nullptr;
    QPushButton* snapshotNowButton;
    QPushButton* snapshotNextButton;
    QPushButton* snapshotAlwaysButton;
    QPushButton* outputConfigButton;
    QFrame* channelBar;
    QLabel* captionLabel;
    GPlugin* firstPlugin = nullptr;  // owns the chain
    SnapshotRequester* requester;
    const QMap<int, DataGroup>* dataGroups;
    QString signalList;
    int pageDataGroup = -1;
    int lastDataGroup = -1;
    Savable* channelNumber;
    int requestedChannel = -1;
    int controlFlags = 1;
    bool showButtons = true;
    ChannelSelectMode selectMode = FromDataGroup;
    QVector<QPointer<Channel>> channels;  // the manager's; a page may outlive them
    QVector<int> comboChannels;
    int rebuildDepth = 0;
};
