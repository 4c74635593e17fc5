/*
 * Picks the snapshot managers that match the requester's data groups and arms or clears store
 * actions on them. request gathers the matches first, has requestSingle treat them one by one, and
 * only then fires the request trigger or provokes frames, so that a trigger finds all of them
 * armed. The sequence number travels with each armed action: with a page it is asked for through a
 * signal just before arming, standalone it is counted here.
 */
#include "display/framework/snapshotrequester.h"

#include <vector>

#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotprovider.h"
#include "display/framework/viewpage.h"

QList<SnapshotRequester*>& SnapshotRequester::_objectList = *new QList<SnapshotRequester*>;

SnapshotRequester::SnapshotRequester(QString name, const QMap<int, DataGroup>& groups,
                                     const ViewPage* page, QObject* parent)
    : QObject(parent), name(std::move(name)), standalone(!page), page(page), dataGroups(&groups) {
    // Looked up only here, so a group named Scan that joins the map later does not count.
    for (const DataGroup& g : groups)
        if (g.shownName == QLatin1String("Scan")) hasScanGroup = true;
    _objectList.append(this);
}

SnapshotRequester::~SnapshotRequester() {
    _objectList.removeAll(this);
    // Managers were given this object's pointer when actions were armed, so it must be withdrawn
    // from all of them.
    for (SnapshotMgr* m : SnapshotMgr::_snapshotList)
        m->clearTriggerReaction(this, SnapshotMgr::TrgNone, SnapshotMgr::ActAny);
}

void SnapshotRequester::setDataGroup(int group) {
    dGroupList.clear();
    // Channel -1 matches any channel of the group in request.
    dGroupList.append(DataGroup::FragDGroupId{group, -1});
}

void SnapshotRequester::setSequenceNumber(int n) {
    if (n == seqNo) return;
    seqNo = n;
    if (standalone) emit seqNumberChanged(seqNo);
}

int SnapshotRequester::updateSequenceNumber(int used) {
    if (standalone) {
        // The number only moves forward: at 3, a used 5 gives 6, while a used 2 leaves 3.
        if (used >= seqNo && seqNo != used + 1) {
            seqNo = used + 1;
            emit seqNumberChanged(seqNo);
        }
        return seqNo;
    }
    // The slot writes through a pointer to the parameter, so it must run before emit returns;
    // without an answer used itself is kept.
    if (!dGroupList.isEmpty()) emit reqSeqNumberUpdate(dGroupList.first().dGroup, &used);
    seqNo = used;
    return seqNo;
}

void SnapshotRequester::request(RequestMode mode) {
    int a = -1;
    struct MgrNode {
        SnapshotMgr* mgr;
        const DataGroup* group;
    };
    std::vector<MgrNode> work;
    for (const DataGroup::FragDGroupId& entry : dGroupList) {
        auto g = dataGroups->constFind(entry.dGroup);
        if (g == dataGroups->constEnd()) continue;
        for (SnapshotMgr* m : SnapshotMgr::_snapshotList) {
            const int rGroup = m->getDataGroup();
            const int ch = m->getInputChannel();
            const bool onDisplay = m->getDisplay() != nullptr;
            // A manager with neither group nor display matches every entry, so it can enter work
            // once per entry.
            const bool groupMatches = rGroup == entry.dGroup || (rGroup < 0 && !onDisplay);
            bool selected;
            if (g->storeGroup) {
                selected = groupMatches && (entry.channelNo < 0 || entry.channelNo == ch);
            } else {
                bool pageOk = true;
                if (page && (rGroup >= 0 || onDisplay)) pageOk = page->getChannelNo() == ch;
                const bool channelOk = entry.channelNo < 0 || entry.channelNo == ch;
                // With a page, a manager without a channel counts only if it belongs to that very
                // page.
                const bool foreignDisplay = page && m->getChannel() < 0 && m->getDisplay() != page;
                selected = groupMatches && pageOk && channelOk && !foreignDisplay;
            }
            if (!selected) continue;
            work.push_back({m, &*g});
            // The first selected channel of a frame-storing group wins; it must be known before
            // arming, since managers listed earlier may need it.
            if (m->getChannel() >= 0 && g->storeFrame && a == -1) a = m->getChannel();
        }
    }
    for (const MgrNode& n : work) requestSingle(n.mgr, *n.group, mode, a);
    if (mode == ReqNow) {
        SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgRequest, -1);
    } else if (mode == ReqNextComplete || mode == ReqAlways) {
        for (const MgrNode& n : work) n.mgr->provokeTrigger();
    }
}

void SnapshotRequester::requestSingle(SnapshotMgr* m, const DataGroup& group, RequestMode mode,
                                      int channel) {
    const bool channelMgr = m->getChannel() >= 0 && !m->getDisplay();
    const bool displayMgr = m->getChannel() < 0 && m->getDisplay();
    const bool permanent = mode == ReqAlways || mode == ReqAlwaysSingle;
    const int localFlag = m->getFlag(SnapshotMgr::storelocal);
    const int retriggerFlag = m->getFlag(SnapshotMgr::storeretrigger);
    // A negative flag on the manager means unset, and the group's setting applies.
    const bool local = displayMgr && (localFlag < 0 ? group.storeLocal : localFlag != 0);
    const bool retrigger = retriggerFlag < 0 ? group.storeRetrigger : retriggerFlag != 0;
    const bool twoStage = local && !retrigger;

    if (mode == ReqStop) {
        if (twoStage || group.storeFrame || displayMgr) {
            m->clearTriggerReaction(this, SnapshotMgr::TrgNone, SnapshotMgr::ActStoreAlways);
            m->clearTriggerReaction(this, SnapshotMgr::TrgNone, SnapshotMgr::ActArmAlways);
            m->clearTriggerReaction(this, SnapshotMgr::TrgNone, SnapshotMgr::ActStoreOnce);
        }
    } else {
        if (page) {
            // A request nobody answers keeps the number there was.
            const int before = seqNo;
            // -1 marks "no answer", so the client cannot hand out -1 as a number.
            seqNo = -1;
            emit reqSeqNumberUpdate(group.id, &seqNo);
            if (seqNo == -1) seqNo = before;
        }
        const bool frameCheck = !(twoStage && standalone);
        // Outside display managers, only groups that store frames get an action; permanent modes
        // still go on to continuous storing below.
        if (frameCheck && !group.storeFrame && !displayMgr) {
            if (!permanent) return;
        } else {
            int trigger = SnapshotMgr::TrgRequest;
            if (mode != ReqNow) {
                if (local) {
                    trigger = SnapshotMgr::TrgDisplayFrame;
                } else {
                    // The channel number sits above the low four bits: channel 3 adds 3 << 4 = 48.
                    // Below 1, the bare frame trigger is used.
                    const int k = (channelMgr || displayMgr) ? m->getInputChannel() : channel;
                    trigger = k >= 1 ? SnapshotMgr::TrgChannelFrame | (k << 4)
                                     : SnapshotMgr::TrgChannelFrame;
                }
            }
            const auto t = static_cast<SnapshotMgr::StoreTrigger>(trigger);
            // Two stages: the next frame is stored once under seqNo, say 7, and each external
            // trigger arms a store on t, starting from 8.
            if (mode == ReqAlways && (twoStage || (!page && hasScanGroup))) {
                m->setTriggerReaction(t, SnapshotMgr::ActStoreOnce, this, name, seqNo,
                                      SnapshotMgr::TrgNone);
                m->setTriggerReaction(SnapshotMgr::TrgExternal, SnapshotMgr::ActArmAlways, this,
                                      name, seqNo + 1, t);
            } else {
                m->setTriggerReaction(
                    t, permanent ? SnapshotMgr::ActStoreAlways : SnapshotMgr::ActStoreOnce, this,
                    name, seqNo, SnapshotMgr::TrgNone);
            }
            if (!permanent) return;
        }
    }
    // Reached only by the permanent modes, which pass true, and by ReqStop, which passes false.
    if (group.storeContinous && channelMgr) m->startContinousStore(permanent, name, seqNo);
}
