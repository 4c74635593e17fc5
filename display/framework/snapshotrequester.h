#pragma once
// A SnapshotRequester turns a request to store now, when the next frame is
// complete, or always, into armed actions on the snapshot managers of its
// data groups, and keeps the file sequence number. A view page owns one
// behind its snapshot buttons; the client keeps standalone ones (no page) for
// its presets, which number their files themselves. Every live requester is
// listed in _objectList. GUI thread only.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "display/plotdeck_export.h"
#include "util/datagroup.h"

class SnapshotMgr;
class ViewPage;

class PLOTDECK_EXPORT SnapshotRequester : public QObject {
    Q_OBJECT

public:
    enum RequestMode {
        ReqNow = 0,
        ReqNextComplete = 1,
        ReqAlways = 2,
        ReqAlwaysSingle = 3,  // like ReqAlways, without two stages or a provoked frame
        ReqStop = 4,
    };

    // groups is kept by reference and must outlive the requester; page null
    // makes a standalone requester.
    SnapshotRequester(QString name, const QMap<int, DataGroup>& groups, const ViewPage* page,
                      QObject* parent);
    // Leaves no action armed for it on any manager.
    ~SnapshotRequester() override;

    static QList<SnapshotRequester*>& _objectList;

    void setName(QString n) { name = std::move(n); }
    const QString& getName() const { return name; }
    bool isStandalone() const { return standalone; }
    void setDataGroup(int group);
    void setSequenceNumber(int n);
    int getSequenceNumber() const { return seqNo; }
    // The number to use after a file numbered used was stored.
    int updateSequenceNumber(int used);
    void request(RequestMode mode);
    void requestSingle(SnapshotMgr* m, const DataGroup& group, RequestMode mode, int channel);

    // The data groups to store; the client may assign it before a request.
    QList<DataGroup::FragDGroupId> dGroupList;

signals:
    void seqNumberChanged(int seqNo);
    // The client writes the number to use for the group into *usedNo.
    void reqSeqNumberUpdate(int dGroup, int* usedNo);

public slots:
    void requestImmediate() { request(ReqNow); }
    void requestDelayed() { request(ReqNextComplete); }
    void requestPerm(bool on) { request(on ? ReqAlways : ReqStop); }

private:
    QString name;
    bool standalone;
    bool hasScanGroup = false;
    int seqNo = 0;
    const ViewPage* page;
    const QMap<int, DataGroup>* dataGroups;
};
