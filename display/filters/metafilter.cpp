// The meta data filter of the collection.
#include "display/filters/metafilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

// Indexed by MetaFilter::Item, so the entries must stay in the order of that enum, as must the
// labels of the combo box. The text is UTF-8 and is decoded in toolTip.
const char* const TIPS[MetaFilter::ItemCount] = {
    "Beschreibt die Reihenfolge, in der die Daten eintreffen:\n0: "
    "linear\n1:triggered\n2:cyclic\n3:forFor\n4:forBack\n5:backBack\n6:backFor",
    "Beschreibt die Codierung der Daten, also wie ein Int32-Wort zu lesen "
    "ist:\n0:Int32\n1:Int16\n2:coord3d\n3:raw\n4:counter",
    "Gibt die Aufteilung des Adressraums bei Histogramm-Codierung an,\nbei anderen Codierungen "
    "irrelevant.\n"
    "Das LSB enthält die Anzahl der Bits für die X-Koordinate,\ndie höheren Bytes für Y und t, das "
    "MSB ist irrelevant.\n"
    "Maximum ist jeweils 27, die Summe darf 27 nicht übersteigen.",
    "Gibt den Variationsbereich der ersten unabhängigen Variablen an.\nIst nur sinnvoll bei "
    "entsprechender DataOrder, z.B. cyclic.",
    "Gibt den Variationsbereich der zweiten unabhängigen Variablen an.\nIst nur sinnvoll bei "
    "entsprechender DataOrder, z.B. forBack.",
    "Gibt den Startwert der ersten unabhängigen Variablen an.\nEinheit lt. siehe DataUnitX.",
    "Gibt den Startwert der zweiten unabhängigen Variablen an.\nEinheit lt. siehe DataUnitX.",
    "Gibt die Ausdehnung des Wertebereichs der ersten unabhängigen\nVariablen in den zugehoerigen "
    "physikalischen Einheiten\n(siehe DataUnitX) an.",
    "Gibt die Ausdehnung des Wertebereichs der zweiten unabhängigen\nVariablen in den zugehoerigen "
    "physikalischen Einheiten\n(siehe DataUnitX) an.",
    "Gibt die Auflösung der Datenwerte in physikalischen Einheiten an\n(siehe DataUnit).",
    "Gibt den Trigger der Messung, und damit den Ursprung der unabh. Variablen "
    "an:\n0:noTrigger\n1:scanner\n2:2:time\n3:spec0\n...\n6:spec3",
    "Gibt den Drehwinkel eines Bereichs von zwei unabhängigen Variablen an.\n",
    "Gibt die Einheit der unabhaengigen Variablen an:\n0:pm\n1:uV\n2:Hz\n3:ns\n4:V\n5:ms\n6:cos",
    "Gibt die Einheit der Messwerte an:\n0:pm\n1:uV\n2:Hz\n3:ns\n4:V\n5:ms\n6:cos",
    "Gibt den Offset für die Kalibrierungen an",
};

}  // namespace

MetaFilter::MetaFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::metaFilterType) {
    // The parent widget owns the frame as well, so it may be gone before this filter is. The
    // QPointer is then null and the delete in the destructor does nothing.
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    check = new QCheckBox(tr("Override:"), frame);
    layout->addWidget(check);
    raw = new QPushButton(tr("Raw"), frame);
    layout->addWidget(raw);
    layout->addStretch();
    combo = new QComboBox(frame);
    // The whole list is one translatable string. A translation has to keep the fifteen names and
    // their order, because the index chosen here is used directly as the Item: index 9 is PhysVal.
    combo->addItems(tr("DataOrder,DataEncoding,DataBinning,DataRangeX,DataRangeY,DataOffsetX,"
                       "DataOffsetY,DataPhysX,DataPhysY,DataPhysVal,DataTrigger,DataRotation,"
                       "DataUnitX,DataUnitVal,DataOffsetVal")
                        .split(QLatin1Char(',')));
    combo->setCurrentIndex(0);
    ugFitChoices(combo);
    layout->addWidget(combo);
    edit = new QLineEdit(frame);
    // The smallest int has the longest decimal text, eleven characters with its sign, so any value
    // fits.
    ugFitField(edit, QString::number(INT32_MIN));
    layout->addWidget(edit);
    connect(check, &QCheckBox::toggled, this, &MetaFilter::changeEnable);
    // activated fires only when the user picks an entry, not on setCurrentIndex from code.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &MetaFilter::changeMeta);
    connect(edit, &QLineEdit::returnPressed, this, &MetaFilter::changeMetaData);
    connect(raw, &QPushButton::clicked, this, &MetaFilter::changeRaw);
}

MetaFilter::~MetaFilter() {
    delete frame;
}

QWidget* MetaFilter::getWidget() {
    return frame;
}

QString MetaFilter::toolTip(int item) {
    return item >= 0 && item < ItemCount ? QString::fromUtf8(TIPS[item]) : QString();
}

void MetaFilter::init() {}

// Stores first, then calls the base class setter by its qualified name. The overridden setter
// would lead back through upstream to here without end, or drop the value while the override is
// on. The override is not checked here, so user input and options always get through. Bit n of
// seen stands for item n: PhysVal sets 1 << 9.
void MetaFilter::send(int item, int v) {
    values[item] = v;
    seen |= 1u << item;
    switch (item) {
        case Order:
            GPlugin::setDataOrder(static_cast<GPlugin::DataOrder>(v));
            break;
        case Encoding:
            GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(v));
            break;
        case Binning:
            GPlugin::setDataBinning(v);
            break;
        case RangeX:
            GPlugin::setDataRangeX(v);
            break;
        case RangeY:
            GPlugin::setDataRangeY(v);
            break;
        case OffsetX:
            GPlugin::setDataOffsetX(v);
            break;
        case OffsetY:
            GPlugin::setDataOffsetY(v);
            break;
        case PhysX:
            GPlugin::setDataPhysX(v);
            break;
        case PhysY:
            GPlugin::setDataPhysY(v);
            break;
        case PhysVal:
            GPlugin::setDataPhysVal(v);
            break;
        case Trigger:
            GPlugin::setDataTrigger(static_cast<GPlugin::DataTrigger>(v));
            break;
        case Rotation:
            GPlugin::setDataRotation(v);
            break;
        case UnitX:
            GPlugin::setDataUnitX(v);
            break;
        case UnitVal:
            GPlugin::setDataUnitVal(v);
            break;
        case OffsetVal:
            GPlugin::setDataOffsetVal(v);
            break;
        default:
            break;
    }
}

void MetaFilter::upstream(Item item, int v) {
    // A blocked value is not even stored. After the override ends, the old values stay in place
    // until upstream sends again.
    if (override_) return;
    send(item, v);
    changeMeta(current);
}

void MetaFilter::overrideOn() {
    // The check box's toggled signal turns the override and the edit on.
    check->setChecked(true);
    // toggled fires only when the state changes. The direct call also covers a box that was
    // already checked, and a second call with the same state does no harm.
    changeEnable(true);
}

void MetaFilter::setOption(QString key, QString value) {
    key = key.toLower();
    // Text that is not a number counts as 0: it turns "override" off and leaves "raw" without
    // effect.
    const int v = value.trimmed().toInt();
    if (key == QLatin1String("raw")) {
        if (v != 1) return;
        overrideOn();
        // The 2 is only passing, the stored value ends as 1. A receiver that compares with its
        // last value thus sees a change whatever it held before.
        send(PhysVal, 2);
        send(PhysVal, 1);
        send(UnitVal, 128);
        send(OffsetVal, 0);
        changeMeta(current);
        return;
    }
    if (key == QLatin1String("override")) {
        check->setChecked(v != 0);
        changeEnable(v != 0);
        return;
    }
    static const struct {
        const char* key;
        Item item;
    } delayed[] = {{"dataoffsetx", OffsetX}, {"dataoffsety", OffsetY}, {"dataoffsetval", OffsetVal},
                   {"dataphysx", PhysX},     {"dataphysy", PhysY},     {"dataphysval", PhysVal}};
    for (const auto& d : delayed) {
        if (key != QLatin1String(d.key)) continue;
        values[d.item] = v;
        seen |= 1u << d.item;
        // The value of that moment goes out once the chain is built.
        const Item item = d.item;
        // The timer reads the value when it fires, not when it was set: with 5 and then 7 set
        // within 100 ms, both timers send 7. With this as context object, a timer still pending
        // when the filter is destroyed never calls the lambda.
        QTimer::singleShot(100, this, [this, item] { send(item, values[item]); });
        return;
    }
}

void MetaFilter::changeEnable(bool on) {
    override_ = on;
    edit->setReadOnly(!on);
}

// Serves both to switch items and to refresh the shown one after a new value. Setting the text
// does not emit returnPressed, so nothing is sent from here.
void MetaFilter::changeMeta(int i) {
    if (i < 0 || i >= ItemCount) return;
    // An item that has no value yet shows none.
    edit->setText(seen & (1u << i) ? QString::number(values[i]) : QString());
    edit->setToolTip(toolTip(i));
    current = i;
}

void MetaFilter::changeMetaData() {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) return;
    // Must be found before send, which overwrites both the value and the bit. A first entry of 0
    // counts as a change although the array starts at 0, because its bit is still clear.
    const bool changed = !(seen & (1u << current)) || values[current] != v;
    send(current, v);
    if (changed) emit requestLastFrame();
}

// Unlike the "raw" option, the button also sets the encoding and asks for the last frame. The
// request comes last, when all the new metadata has been passed on.
void MetaFilter::changeRaw() {
    overrideOn();
    send(PhysVal, 2);
    send(Encoding, GPlugin::Int32);
    send(PhysVal, 1);
    send(UnitVal, 128);
    send(OffsetVal, 0);
    changeMeta(current);
    emit requestLastFrame();
}
