/*
 * Supplies the neutral behaviour of a display chain: a call made on the head travels from
 * successor to successor until the tail, or until an override that does not call the base version.
 * Ownership runs the same way, so deleting one element deletes all below it. Around the chain sit
 * a registry that static descriptors fill and createPlugin searches, and one preferences pointer
 * shared by every plug-in. The formatting functions turn raw values and unit codes into display
 * text, and an event filter fetches tool tips from a plug-in on demand.
 */
#include "display/framework/gplugin.h"

#include <QColor>
#include <QEvent>
#include <QHelpEvent>
#include <QMetaType>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace {

// The registry's list exists exactly when the marker holds this value. Both
// are zero-initialised before any constructor runs, so the first registration
// finds them in a known state whatever the order of static construction.
constexpr unsigned TYPE_LIST_MARKER = 0xABCDEF23u;
unsigned _typeListMarker = 0;

const QString dfltGType = QStringLiteral("PNG");
const QString dfltSnDir;
const bool dfltFalse = false;
const int dfltThree = 3;

// Matched to PrefData by position alone: the five bools and the two ints would swap without a
// compiler error, so a field added there needs its entry at the same place here.
const GPlugin::PrefData dfltPrefs = {
    &dfltGType, &dfltSnDir, &dfltFalse, &dfltFalse, &dfltFalse,
    &dfltFalse, &dfltFalse, &dfltThree, &dfltThree,
};

// The registrations run as a side effect of initialising this constant; queued connections can
// carry these argument types only once they are registered.
const int _metaTypes = [] {
    qRegisterMetaType<::Int32>("Int32");
    qRegisterMetaType<PathList>("PathList");
    qRegisterMetaType<DataList>("DataList");
    qRegisterMetaType<GPlugin::DataTrigger>("GPlugin::DataTrigger");
    return 0;
}();

// For 'g' digits counts significant digits, for 'f' and 'e' decimals: 12.345 with 3 digits gives
// 12.3 or 12.345. The unit is inserted last, so a percent sign in it is not taken for a
// placeholder.
QString withDigits(double value, char format, int digits, const QString& unit) {
    return QObject::tr("%1 %2").arg(value, 0, format, digits).arg(unit);
}

}  // namespace

QList<const GPlugin::PluginDescriptor*>* GPlugin::_typeList;
const GPlugin::PrefData* GPlugin::_prefs = &dfltPrefs;

// The list stores the address of this object, not a copy, so a descriptor must stay in place as
// long as the registry is used.
GPlugin::PluginDescriptor::PluginDescriptor(QString name, QString description, int flags,
                                            Factory factory)
    : name(std::move(name)), description(std::move(description)), flags(flags), factory(factory) {
    if (_typeListMarker != TYPE_LIST_MARKER) {
        GPlugin::_typeList = new QList<const PluginDescriptor*>;
        _typeListMarker = TYPE_LIST_MARKER;
    }
    GPlugin::_typeList->append(this);
}

// The null QObject parent leaves the predecessor as sole owner; a Qt parent would be a second one.
GPlugin::GPlugin(QWidget* /*parent*/, QString name, const PluginDescriptor* descriptor)
    : QObject(nullptr),
      successor(nullptr),
      predecessor(nullptr),
      name(std::move(name)),
      descriptor(descriptor),
      index(-1) {
    (void)_metaTypes;
}

GPlugin::~GPlugin() {
    // The derived part of this object is already destroyed here while the plug-ins below still
    // exist, so a virtual call they make on their predecessor reaches only the GPlugin version.
    delete successor;
    successor = nullptr;
    // A plug-in deleted out of order must not leave its predecessor pointing at it.
    if (predecessor && predecessor->successor == this) predecessor->successor = nullptr;
}

QWidget* GPlugin::getWidget() {
    return nullptr;
}
// Asks the virtual getWidget, so a subclass that overrides only that gets a stretch of 1.
int GPlugin::getStretch() {
    return getWidget() ? 1 : 0;
}
QString GPlugin::getToolTip(const QPoint&) const {
    return QString();
}
// sendEventToPeers visits each plug-in itself; forwarding here would apply an option repeatedly
// further along.
void GPlugin::setOption(QString, QString) {}

// Expands to an unbraced if, so an else written after it would bind to that if.
#define GPLUGIN_FORWARD(call) \
    if (successor) successor->call

void GPlugin::init() {
    GPLUGIN_FORWARD(init());
}
void GPlugin::setDataOrder(GPlugin::DataOrder v) {
    GPLUGIN_FORWARD(setDataOrder(v));
}
void GPlugin::setDataEncoding(GPlugin::DataEncoding v) {
    GPLUGIN_FORWARD(setDataEncoding(v));
}
void GPlugin::setDataBinning(int v) {
    GPLUGIN_FORWARD(setDataBinning(v));
}
void GPlugin::setDataRangeX(int v) {
    GPLUGIN_FORWARD(setDataRangeX(v));
}
void GPlugin::setDataRangeY(int v) {
    GPLUGIN_FORWARD(setDataRangeY(v));
}
void GPlugin::setDataRangeZ(int v) {
    GPLUGIN_FORWARD(setDataRangeZ(v));
}
void GPlugin::setDataOffsetX(int v) {
    GPLUGIN_FORWARD(setDataOffsetX(v));
}
void GPlugin::setDataOffsetY(int v) {
    GPLUGIN_FORWARD(setDataOffsetY(v));
}
void GPlugin::setDataOffsetZ(int v) {
    GPLUGIN_FORWARD(setDataOffsetZ(v));
}
void GPlugin::setDataOffsetVal(int v) {
    GPLUGIN_FORWARD(setDataOffsetVal(v));
}
void GPlugin::setDataPhysX(int v) {
    GPLUGIN_FORWARD(setDataPhysX(v));
}
void GPlugin::setDataPhysY(int v) {
    GPLUGIN_FORWARD(setDataPhysY(v));
}
void GPlugin::setDataPhysZ(int v) {
    GPLUGIN_FORWARD(setDataPhysZ(v));
}
void GPlugin::setDataPhysVal(int v) {
    GPLUGIN_FORWARD(setDataPhysVal(v));
}
void GPlugin::setDataPhysValNumerator(int v) {
    GPLUGIN_FORWARD(setDataPhysValNumerator(v));
}
void GPlugin::setDataTrigger(GPlugin::DataTrigger v) {
    GPLUGIN_FORWARD(setDataTrigger(v));
}
void GPlugin::setDataRotation(int v) {
    GPLUGIN_FORWARD(setDataRotation(v));
}
void GPlugin::setDataUnitX(int v) {
    GPLUGIN_FORWARD(setDataUnitX(v));
}
void GPlugin::setDataUnitZ(int v) {
    GPLUGIN_FORWARD(setDataUnitZ(v));
}
void GPlugin::setDataUnitVal(int v) {
    GPLUGIN_FORWARD(setDataUnitVal(v));
}
void GPlugin::setFixXY(bool v) {
    GPLUGIN_FORWARD(setFixXY(v));
}
void GPlugin::setDataScanSpeed(int v) {
    GPLUGIN_FORWARD(setDataScanSpeed(v));
}
// The same pointer goes down the whole chain within this call; an element that needs the samples
// later must copy them.
void GPlugin::setData(const int* data, int count, int index) {
    GPLUGIN_FORWARD(setData(data, count, index));
}
void GPlugin::setDataOdd(const int* data, int bytes, int index) {
    GPLUGIN_FORWARD(setDataOdd(data, bytes, index));
}

#undef GPLUGIN_FORWARD

SnapshotMgr* GPlugin::getSnapshotManager() const {
    return nullptr;
}
void GPlugin::setDialEvent(int, int) {}

void GPlugin::setHighlighted(bool highlighted) {
    if (QWidget* w = getWidget())
        qth_setWidgetColor(w, highlighted ? QColor(180, 100, 100) : QColor(), false);
}

// Reaches only the plug-ins linked at this moment; one appended later keeps its own index until
// the next call.
void GPlugin::setIndex(int i) {
    index = i;
    if (successor) successor->setIndex(i);
}

void GPlugin::checkForPartner(QString, GPlugin*) {}
QMenu* GPlugin::getForeignMenu() const {
    return nullptr;
}
void GPlugin::updateCondition(int) {}

void GPlugin::attachWidget(bool a) {
    emit attach(a, this);
}

// Returning the argument lets a chain be built in one expression:
// a->setSuccessor(b)->setSuccessor(c). An earlier successor would be neither deleted nor unlinked,
// hence the precondition.
GPlugin* GPlugin::setSuccessor(GPlugin* plugin) {
    successor = plugin;
    if (plugin) plugin->predecessor = this;
    return plugin;
}

// In a chain A, B, C a call on B reaches B then A when upward, otherwise B then C.
void GPlugin::sendEventToPeers(QString option, QString value, bool upward) {
    for (GPlugin* p = this; p; p = upward ? p->predecessor : p->successor)
        p->setOption(option, value);
}

// Only the pointer is kept, so the record must outlive every plug-in that reads it.
void GPlugin::setPrefs(const PrefData* prefs) {
    if (prefs) _prefs = prefs;
}

// The default preference of 3 yields 6, while 10 stays 10.
int GPlugin::controlSpacing() {
    // A layout's usual spacing.
    return std::max(*_prefs->spacing, 6);
}

// With "-mV", 1500, resolution 0 and 4 digits the text is "1500 mV".
QString GPlugin::formatValue(double value, QString unit, double resolution, int digits) {
    if (unit.startsWith(QLatin1Char('-'))) {
        unit.remove(0, 1);
    } else {
        if (unit.startsWith(QLatin1Char('+'))) unit.remove(0, 1);
        char prefix = algoNormalize(&value, ' ', nullptr, 100);
        algoNormalize(&resolution, ' ', nullptr, 100);
        unit.prepend(algoGetPrintablePrefix(prefix));
    }
    // Digits can only grow beyond the caller's minimum; a resolution of exactly 0 means none was
    // given.
    if (resolution != 0) digits = std::max(digits, algoDigits(value, value - resolution));
    return withDigits(value, 'g', digits, unit);
}

QString GPlugin::formatValue(double value, int unitCode, double resolution, char inputPrefix,
                             int digits, char format) {
    value *= algoGetPrefixFactor(inputPrefix);
    char prefix = ' ';
    double factor = 1;
    const QString base = QString::fromUtf8(algoGetBaseUnit(unitCode, &prefix, &factor));
    // Here the unit's scale lies in factor instead of a prefix letter. Value and resolution take
    // it together so that their difference stays comparable.
    if (prefix == 'X') {
        value *= factor;
        resolution *= factor;
    }
    const char shown = algoNormalize(&value, prefix, nullptr, 100);
    algoNormalize(&resolution, prefix, nullptr, 100);
    if (resolution != 0) digits = std::max(digits, algoDigits(value, value - resolution));
    return withDigits(value, format, digits, algoGetPrintablePrefix(shown) + base);
}

QString GPlugin::printUnit(int unitCode) {
    char prefix = ' ';
    const char* base = algoGetBaseUnit(unitCode, &prefix, nullptr);
    return algoGetPrintablePrefix(prefix) + QString::fromUtf8(base);
}

// 0x0501 has Int32xn in its low byte and mask 0x05, two bits, so a point has 2 words; 0x0001 gives
// 1. The result lies between 1 and 8, and Channel divides by it, so it must never become 0.
int GPlugin::pointWords(int encoding) {
    if (encoding < 0 || encoding >= 0x10000 || (encoding & 0xFF) != Int32xn) return 1;
    return std::max(1, __builtin_popcount(static_cast<unsigned>(encoding) >> 8));
}

GPlugin* GPlugin::createPlugin(const QString& type, QWidget* parent, const QString& name) {
    if (!_typeList) return nullptr;
    for (const PluginDescriptor* d : *_typeList) {
        if (d->name != type || !d->factory) continue;
        // A factory that returns null does not end the search: a later descriptor of the same name
        // gets its turn.
        if (GPlugin* p = d->factory(parent, name)) return p;
    }
    return nullptr;
}

// Case is ignored but blanks are not trimmed, so " marlo" gives 0.
int string2DesignMode(QString text) {
    text = text.toLower();
    if (text == QLatin1String("designmarlo") || text == QLatin1String("marlo")) return 1;
    // "disignlomvi" is the spelling older view descriptions carry.
    if (text == QLatin1String("designlomvi") || text == QLatin1String("disignlomvi") ||
        text == QLatin1String("lomvi"))
        return 2;
    return 0;
}

// The plug-in is borrowed and must live as long as tool tip events can reach the widget.
MobileToolTip::MobileToolTip(const GPlugin* plugin, QWidget* widget)
    : QObject(widget), _plugin(plugin), _widget(widget) {
    widget->installEventFilter(this);
}

bool MobileToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || watched != _widget) return false;
    // pos is in widget coordinates, as the rectangle needs, and globalPos in screen coordinates,
    // as the tip's position needs.
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = _plugin->getToolTip(help->pos());
    // Returning false leaves the event to the widget's own handling; true below consumes it.
    if (text.isEmpty()) return false;
    // A 2x2 rectangle makes the tip vanish at the first mouse move.
    QToolTip::showText(help->globalPos(), text, _widget,
                       QRect(help->pos(), help->pos() + QPoint(1, 1)));
    return true;
}
