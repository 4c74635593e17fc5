/*
 * Turns the controls' current values into the aligned text lines of a snapshot and parses the
 * elements by which a plug-in asks for lines of its own. The table drives the text:
 * paramSnapshotLines walks it row by row, looks each address and index up in the values, and lets
 * valueText choose between a caption, the control's text, the raw integer and a scaled number.
 * What depends on the running client, the aliases and the switched caption lists, comes in through
 * the two functions the caller passes, so nothing here keeps state.
 */
#include "client/core/paramsnapshot.h"

#include <QCoreApplication>
#include <QStringList>

#include "util/enummap.h"

// Most names carry no number, so their place in the list decides which value they caption. A name
// put in or taken out in the middle would move the unnumbered ones behind it; the numbered ones at
// the end stay where they are.
const char psUnitList[] =
    "mm:um:nm:pm:V:mV:uV:nV:MHz:kHz:Hz:mHz:s:ms:us:ns:A:mA:uA:nA:[cos]:[dB]=24:W=32:mW=33:uW=34:"
    "nW=35";
const char psTimeConstantList[] =
    "2.5us:5us:10us:20us:40us:80us:160us:320us:640us:1.28ms:2.56ms:5.12ms:10.24ms:20.48ms:40.96ms:"
    "81.92ms";
const char psOnOffList[] = "off=0:on=1";
// No list in itself: valueText hands it to the captions function, which has to return the real
// list before a caption can be looked up.
const char psSignalsList[] = "%signals%";
const char psTriggersList[] = "%triggers%";

// A divisor of 0 in a row with captions is never used: the captions decide.
const ParamSnapshotEntry psEntryTab[] = {
    {510, 0, 0, nullptr, "Use Sensor Position", 0, psOnOffList},
    {749, 0, 100, "nm", "Scan Position X", 0, nullptr},
    {750, 0, 100, "nm", "Scan Position Y", 0, nullptr},
    {29, 0, 1, nullptr, "Scan Lines", 0, nullptr},
    {4099, 0, 1, nullptr, "Scan Columns", 0, nullptr},
    {4129, 0, 100, "nm", "Pixel Size", 0, nullptr},
    {4096, 0, 100, "nm", "Scan Range X", 0, nullptr},
    {4097, 0, 100, "nm", "Scan Range Y", 0, nullptr},
    {16, 0, 100, "nm", "Scan Offset X", 0, nullptr},
    {17, 0, 100, "nm", "Scan Offset Y", 0, nullptr},
    {24, 0, 182.044, "deg", "Scan Rotation", 0, nullptr},
    {4128, 0, 0.4, "us", "Sample Time", 0, nullptr},
    {4101, 0, 1000, "Hz", "Line Frequency", 0, nullptr},
    {4103, 0, 1000, "s", "Frame Time", 0, nullptr},
    {4098, 0, 100, "nm/s", "Scan Speed", psBlankAfter, nullptr},
    {528, 0, 0, nullptr, "Dual Pass", 0, psOnOffList},
    {93, 0, 0, nullptr, "DP Feedback Mode", 0, "Feedback:First Line Profile"},
    {4279, 0, 1000, "nm", "DP Lift Offset", 0, nullptr},
    {534, 0, 1, "s", "DP Wait Time", 0, nullptr},
    {4280, 0, 1000, "V/s", "DP Lift Slewrate", 0, nullptr},
    {92, 0, 1, nullptr, "DP Record Average", psBlankAfter, nullptr},
    {96, 0, 0, nullptr, "Z Control", 0, "retract:on:off"},
    {98, 0, 0, nullptr, "Input Signal", 0, psSignalsList},
    {4260, 0, 1000000, nullptr, "Regulator P", 0, nullptr},
    {4259, 0, 1000, "Hz", "Regulator I", 0, nullptr},
    {99, 0, 0, nullptr, "Regulator Setpoint", 0, nullptr},
    {4281, 0, 1000, "nm", "Z Limit Min", 0, nullptr},
    {4282, 0, 1000, "nm", "Z Limit Max", 0, nullptr},
    {4149, 0, 1000, "nm", "Z Out", psEightDigits, nullptr},
    {106, 0, 0, nullptr, "Slope Compensation", 0, psOnOffList},
    {107, 0, 1638.35, "%", "Slope Compensation X", 0, nullptr},
    {108, 0, 1638.35, "%", "Slope Compensation Y", psBlankAfter, nullptr},
    {249, 0, 52428.7, "V", "Excitation Amplitude", 0, nullptr},
    {200, 0, 1000000, "kHz", "Excitation Frequency", psEightDigits, nullptr},
    {253, 0, 1000, "Hz", "Frequency Deviation", psBlankAfter, nullptr},
    {231, 0, 0, nullptr, "Amplitude Control Loop", 0, psOnOffList},
    {4264, 0, 1000000, nullptr, "Amp. Control P", 0, nullptr},
    {4263, 0, 1000, "Hz", "Amp. Control I", 0, nullptr},
    {244, 0, 10000, nullptr, "Amp. Control Setpoint", 0, nullptr},
    {4178, 0, 0, nullptr, "Amp. Control Setpoint Unit", psJoin | psBlankAfter, psUnitList},
    {235, 0, 0, nullptr, "Frequency Control Loop", 0, psOnOffList},
    {4262, 0, 1000000000, nullptr, "Frq. Control P", 0, nullptr},
    {4261, 0, 1000000, "Hz", "Frq. Control I", 0, nullptr},
    {245, 0, 10000, nullptr, "Frq. Control Setpoint", 0, nullptr},
    {4179, 0, 0, nullptr, "Frq. Control Setpoint Unit", psJoin | psBlankAfter, psUnitList},
    {224, 0, 3276.7, "V", "HF Demod. Sensitivity Range", 0, nullptr},
    {225, 0, 11930464.7, "deg", "HF Demod. Phase Shift", 0, nullptr},
    {4141, 0, 50, "us", "HF Demod. Integration Time", 0, nullptr},
    {201, 0, 3276.7, "V", "LF Modulation Amplitude", 0, nullptr},
    {202, 0, 1000000, "kHz", "LF Modulation Frequency", 0, nullptr},
    {212, 0, 3276.7, "V", "LF Demod. Sensitivity Range", 0, nullptr},
    {203, 0, 11930464.7, "deg", "LF Demod. Phase Shift", 0, nullptr},
    {4142, 0, 0.4, "us", "LF Demod. Integration Time", psBlankAfter, nullptr},
    {128, 0, 3276.7, "V", "DAC 1", 0, nullptr},
    {128, 1, 3276.7, "V", "DAC 2", 0, nullptr},
    {128, 2, 3276.7, "V", "DAC 3", 0, nullptr},
    {128, 3, 3276.7, "V", "DAC 4", psBlankAfter, nullptr},
    {4145, 0, 1000, "K", "Piezo Temperature", 0, nullptr},
    {4130, 0, 3276.7, "V", "Max. Scan Actuator Voltage X", 0, nullptr},
    {4131, 0, 3276.7, "V", "Max. Scan Actuator Voltage Y", 0, nullptr},
    {4146, 0, 100, "nm", "Max. Scan Range X", 0, nullptr},
    {4147, 0, 100, "nm", "Max. Scan Range Y", 0, nullptr},
    {4121, 0, 52428.7, "V", "Max. Z Actuator Voltage", 0, nullptr},
    {4122, 0, 1000, "nm", "Max. Z Range", psBlankAfter, nullptr},
    {4107, 0, 1, "nm/s", "Positioning Speed", psBlankAfter, nullptr},
    {127, 0, 0, nullptr, "Z Feedback Ts", 0, psTimeConstantList},
    {254, 0, 0, nullptr, "Amplitude Feedback Ts", 0, psTimeConstantList},
    {255, 0, 0, nullptr, "Frequency Feedback Ts", psBlankAfter, psTimeConstantList},
    {4162, 0, 1000000, nullptr, "ADC1 Ext. Transfer Fct Gain", 0, nullptr},
    {4163, 0, 1000, "mV", "ADC1 Ext. Transfer Fct Offset", 0, nullptr},
    {4164, 0, 0, nullptr, "ADC1 Ext. Transfer Fct Unit", 0, psUnitList},
    {4160, 0, 1000000, nullptr, "ADC1 Int. Transfer Fct Gain", 0, nullptr},
    {4161, 0, 1000, "mV", "ADC1 Int. Transfer Fct Offset", 0, nullptr},
    {4162, 1, 1000000, nullptr, "ADC2 Ext. Transfer Fct Gain", 0, nullptr},
    {4163, 1, 1000, "mV", "ADC2 Ext. Transfer Fct Offset", 0, nullptr},
    {4164, 1, 0, nullptr, "ADC2 Ext. Transfer Fct Unit", 0, psUnitList},
    {4160, 1, 1000000, nullptr, "ADC2 Int. Transfer Fct Gain", 0, nullptr},
    {4161, 1, 1000, "mV", "ADC2 Int. Transfer Fct Offset", 0, nullptr},
    {4162, 2, 1000000, nullptr, "ADC3 Ext. Transfer Fct Gain", psBlankAfter, nullptr},
    {4163, 2, 1000, "mV", "ADC3 Ext. Transfer Fct Offset", 0, nullptr},
    {4164, 2, 0, nullptr, "ADC3 Ext. Transfer Fct Unit", 0, psUnitList},
    {4160, 2, 1000000, nullptr, "ADC3 Int. Transfer Fct Gain", 0, nullptr},
    {4161, 2, 1000, "mV", "ADC3 Int. Transfer Fct Offset", 0, nullptr},
    {454, 0, 0, nullptr, "Crosslink 1 Control", 0, psOnOffList},
    {4305, 0, 0, nullptr, "Crosslink 1 P", 0, nullptr},
    {4304, 0, 0, nullptr, "Crosslink 1 I", 0, nullptr},
    {454, 1, 0, nullptr, "Crosslink 2 Control", 0, psOnOffList},
    {4305, 1, 0, nullptr, "Crosslink 2 P", 0, nullptr},
    {4304, 1, 0, nullptr, "Crosslink 2 I", 0, nullptr},
    {529, 0, 0, nullptr, "Dual Pass Alt. Setpoint Enable", 0, psOnOffList},
    {531, 0, 0, nullptr, "Dual Pass Alt. Setpoint", 0, nullptr},
    {533, 0, 0, nullptr, "Dual Pass Alt. DAC 1 Enable", 0, psOnOffList},
    {532, 0, 0, nullptr, "Dual Pass Alt. DAC 1", 0, nullptr},
    {533, 1, 0, nullptr, "Dual Pass Alt. DAC 2 Enable", 0, psOnOffList},
    {532, 1, 0, nullptr, "Dual Pass Alt. DAC 2", 0, nullptr},
    {533, 2, 0, nullptr, "Dual Pass Alt. DAC 3 Enable", 0, psOnOffList},
    {532, 2, 0, nullptr, "Dual Pass Alt. DAC 3", 0, nullptr},
    {533, 3, 0, nullptr, "Dual Pass Alt. DAC 4 Enable", 0, psOnOffList},
    {532, 3, 0, nullptr, "Dual Pass Alt. DAC 4", 0, nullptr},
    {538, 0, 0, nullptr, "Dual Pass Alt. Aexc. Enable", 0, psOnOffList},
    {537, 0, 0, nullptr, "Dual Pass Alt. Aexc.", 0, nullptr},
    {540, 0, 0, nullptr, "Dual Pass Alt. Fexc. Enable", 0, psOnOffList},
    {539, 0, 0, nullptr, "Dual Pass Alt. Fexc.", 0, nullptr},
    {553, 0, 0, nullptr, "Dual Pass Alt. Crosslink 1 Enable", 0, psOnOffList},
    {548, 0, 0, nullptr, "Dual Pass Alt. Crosslink 1", 0, nullptr},
    {554, 0, 0, nullptr, "Dual Pass Alt. Crosslink 2 Enable", 0, psOnOffList},
    {549, 0, 0, nullptr, "Dual Pass Alt. Crosslink 2", 0, nullptr},
    {555, 0, 0, nullptr, "Dual Pass Alt. Lockin Mode Enable", 0, psOnOffList},
    {547, 0, 0, nullptr, "Dual Pass Alt. Lockin Mode", 0, nullptr},
    {560, 0, 0, nullptr, "Q Control Enable", 0, psOnOffList},
    {561, 0, 1000, "deg", "Q Control Phase", 0, nullptr},
    {562, 0, 1000, nullptr, "Q Control Feedback", 0, nullptr},
    {224, 0, 3276.7, "V", "Lockin Sensitivity Range", 0, nullptr},
    {225, 0, 11930464.7, "deg", "Lockin Phase Shift", 0, nullptr},
    {4141, 0, 50, "us", "Lockin Integration Time", 0, nullptr},
    {-1, 0, 0, nullptr, nullptr, 0, nullptr},
};

namespace {

// Only the layout pieces "%1:" and " %1\n" are translated here, in the context "ParamSnapshot";
// the labels get their shown text from the label function instead.
QString translated(const char* text) {
    return QCoreApplication::translate("ParamSnapshot", text);
}

// The tests run in order of precedence: a caption list wins over any divisor, then 0 means the
// control's own text and 1 the raw integer. The division comes last, so it never sees a divisor of
// 0.
QString valueText(const ParamSnapshotEntry& e, const DVal& v,
                  const std::function<QString(const QString&)>& captions) {
    if (e.captions)
        return EnumMap::extractCaption(captions(QString::fromLatin1(e.captions)), v.value);
    if (e.divisor == 0) return v.text;
    if (e.divisor == 1) return QString::number(v.value);
    // Four significant digits, not four decimals: raw 12346 with divisor 100 gives "123.5", and
    // 1234567 becomes "1.235e+04". With psEightDigits and divisor 1000 the raw value 1234567 keeps
    // all its digits as "1234.567".
    return QString::number(v.value / e.divisor, 'g', (e.flags & psEightDigits) ? 8 : 4);
}

// strtol's reading of a C integer, without its tolerance of blanks and a rest.
bool readCInteger(const QString& text, int* value) {
    bool ok = false;
    // Base 0 lets the prefix choose the base: "0x1F" is 31, "017" is 15 and "17" is 17. On failure
    // *value keeps what it held, so the caller's default survives.
    const int v = text.toInt(&ok, 0);
    if (ok) *value = v;
    return ok;
}

}  // namespace

// The order of the lines is that of the table, not of the map, and a row whose value is absent
// leaves no trace. An address that stands in two rows, such as 224 with index 0, gives two lines
// with different labels.
QString paramSnapshotLines(const IdValueMap& values,
                           const std::function<QString(const QString&)>& label,
                           const std::function<QString(const QString&)>& captions) {
    QString result;
    // The row with address -1 is the only end mark. A new row has to go in front of it, and
    // without it the loop would run past the table.
    for (const ParamSnapshotEntry* e = psEntryTab; e->address >= 0; ++e) {
        // Address and index together make the key: the four DAC rows share address 128 and differ
        // only in their index, 0 to 3.
        const auto it = values.constFind(IndexedAddr(e->address, e->index));
        if (it == values.constEnd()) continue;
        QString line;
        // The label and its colon are filled up with blanks to 32 characters, so the values line
        // up in one column. A longer label is not cut; it pushes its value to the right. A joined
        // row has no label and starts with its value.
        if (!(e->flags & psJoin))
            line = translated("%1:").arg(label(QString::fromLatin1(e->label))).leftJustified(32);
        line += valueText(*e, *it, captions);
        // A null unit becomes an empty text, so the line ends in a blank and a newline. The join
        // below relies on this: raw 5000 with divisor 10000 gives "0.5 \n", the chop leaves "0.5
        // ", and the unit row adds "mV". A translation must keep the newline as its last
        // character, because the chop removes exactly one.
        line += translated(" %1\n").arg(QString::fromLatin1(e->unit));
        // The empty line that closes a group belongs to this row alone: when its value is absent,
        // the next group follows without a gap.
        if (e->flags & psBlankAfter) line += QLatin1Char('\n');
        // Joined to whatever line came before, also when its own predecessor
        // was left out.
        if (e->flags & psJoin) result.chop(1);
        // On an empty result the chop does nothing, so a joined row may also come first.
        result += line;
    }
    return result;
}

ParamSnBuffer::~ParamSnBuffer() = default;

// Fills a local record and copies it out only at the end, so *line is unchanged whenever the
// result is false. "kp:0x80:1" gives the name "kp", address 128 and index 1, with an empty
// condition.
bool parsePluginParamLine(const QString& element, PluginParamLine* line) {
    const QStringList parts = element.split(QLatin1Char(':'));
    if (parts.size() < 2) return false;
    PluginParamLine l;
    l.name = parts[0];
    if (!readCInteger(parts[1], &l.address)) return false;
    // An index may be left out but not left empty: "kp:128" has index 0, while "kp:128::x" is
    // refused, since an empty text is no number.
    if (parts.size() > 2 && !readCInteger(parts[2], &l.index)) return false;
    // The split goes by every colon, so the condition ends at the next one and parts behind the
    // fourth are ignored.
    if (parts.size() > 3) l.condition = parts[3];
    *line = l;
    return true;
}
