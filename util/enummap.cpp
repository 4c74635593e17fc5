#include "util/enummap.h"

#include <algorithm>
#include <set>

EnumMap::EnumMap(const QString& definition) {
    setEntries(definition);
}

void EnumMap::setEntries(const QString& definition) {
    captionToValue.clear();
    valueToCaption.clear();
    order.clear();
    int value = -1;
    for (const QString& entry : definition.split(QLatin1Char(':'))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() > 1) {
            bool ok = false;
            value = parts.at(1).toInt(&ok, 0);
            if (!ok) value = 0;
        } else {
            // Counting on from the largest value wraps to the smallest one
            // instead of overflowing.
            value = static_cast<int>(static_cast<unsigned>(value) + 1u);
        }
        append(value, parts.at(0));
    }
}

void EnumMap::append(int value, const QString& caption) {
    order.push_back(value);
    captionToValue.insert(caption, value);
    valueToCaption.insert(value, caption);
}

QString EnumMap::getCaption(int value) const {
    return valueToCaption.value(value);
}

int EnumMap::getValue(const QString& caption) const {
    return captionToValue.value(caption, -1);
}

int EnumMap::getValueByPos(int pos) const {
    if (pos < 0 || static_cast<size_t>(pos) >= order.size()) return -1;
    return order[static_cast<size_t>(pos)];
}

int EnumMap::getPosByValue(int value) const {
    const auto it = std::find(order.begin(), order.end(), value);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

int EnumMap::getValueByOrder(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= order.size()) return -1;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<size_t>(index)];
}

QStringList EnumMap::getCaptions() const {
    QStringList captions;
    for (int v : order) captions.append(valueToCaption.value(v));
    return captions;
}

bool EnumMap::getValid() const {
    if (order.empty()) return false;
    std::set<int> values;
    QMap<QString, int> captionOwner;
    for (int v : order) {
        if (v < 0) return false;
        const QString caption = valueToCaption.value(v);
        if (caption.isEmpty()) return false;
        if (!values.insert(v).second) return false;
        const auto owner = captionOwner.constFind(caption);
        if (owner != captionOwner.constEnd() && owner.value() != v) return false;
        captionOwner.insert(caption, v);
    }
    return true;
}

QString EnumMap::extractCaption(const QString& definition, int value) {
    const EnumMap map(definition);
    const QString caption = map.getCaption(value);
    return caption.isEmpty() ? QStringLiteral("?") : caption;
}
