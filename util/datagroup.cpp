#include "util/datagroup.h"

#include "util/docnode.h"

DataGroup::DataGroup()
    : id(-1),
      trigger(-1),
      algorithm(-1),
      sequence(-1),
      ascii(false),
      bin(false),
      storeFrame(false),
      storeContinous(false),
      storeLocal(false),
      storeRetrigger(false),
      storeGroup(false),
      showChannels(false),
      showSource(false),
      showAverage(false),
      showSampleTime(false),
      showStream(false),
      hidePage(false),
      descrNumber(false),
      descrName(false),
      descrSignal(false),
      descrGroup(false),
      suppressed(false) {}

DataGroup::DataGroup(const DocNode* node, int sequence) : DataGroup() {
    this->sequence = sequence;
    const QString none;
    name = node->FindAttr(QStringLiteral("Name"), none);
    abbrev = node->FindAttr(QStringLiteral("Abbrev"), none);
    condition = node->FindAttr(QStringLiteral("Condition"), none);
    id = node->FindAttrInt(QStringLiteral("Id"), -1);
    trigger = node->FindAttrInt(QStringLiteral("Trigger"), -1);
    algorithm = node->FindAttrInt(QStringLiteral("Algorithm"), -1);

    // The word lists are matched as substrings, so any separator (or none)
    // between the words works.
    const QString formats = node->FindAttr(QStringLiteral("Formats"), none);
    ascii = formats.contains(QLatin1String("Ascii"));
    bin = formats.contains(QLatin1String("Bin"));

    const QString props = node->FindAttr(QStringLiteral("Properties"), none);
    storeFrame = props.contains(QLatin1String("StoreFrame"));
    storeContinous = props.contains(QLatin1String("StoreContinous"));
    storeLocal = props.contains(QLatin1String("StoreLocal"));
    storeRetrigger = props.contains(QLatin1String("StoreRetrigger"));
    storeGroup = props.contains(QLatin1String("StoreGroup"));
    showChannels = props.contains(QLatin1String("ShowChannels"));
    showSource = props.contains(QLatin1String("ShowSource"));
    showAverage = props.contains(QLatin1String("ShowAverage"));
    showSampleTime = props.contains(QLatin1String("ShowSampleTime"));
    showStream = props.contains(QLatin1String("ShowStream"));
    hidePage = props.contains(QLatin1String("HidePage"));

    const QString descr = node->FindAttr(QStringLiteral("ChannelDescr"), none);
    descrNumber = descr.contains(QLatin1String("Number"));
    descrName = descr.contains(QLatin1String("Name"));
    descrSignal = descr.contains(QLatin1String("Signal"));
    descrGroup = descr.contains(QLatin1String("Group"));

    shownName = name;
    shownAbbrev = abbrev;
}

void DataGroup::parseDataGroups(const DocNode* groups, QMap<int, DataGroup>& map) {
    if (!groups) return;
    int counter = 0;
    for (const XmlDocNode* child : groups->children) {
        const DataGroup group(asDocNode(child), counter++);
        if (!group.name.isEmpty() && group.id >= 0 && group.trigger >= 0)
            map.insert(group.id, group);
    }
}

QMap<int, const DataGroup*> DataGroup::sortGroupsBySequence(const QMap<int, DataGroup>& map) {
    QMap<int, const DataGroup*> bySequence;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        bySequence.insert(it.value().sequence, &it.value());
    return bySequence;
}
