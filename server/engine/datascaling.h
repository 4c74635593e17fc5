#pragma once
// Channel lookups by trigger, ADC and algorithm, the data scaling of each product
// family (physical value, unit, offset and encoding of a signal), ADC calibration, lock-in
// resolutions and the spectroscopy display table.
// Procedures use it for the time of a call: `DataScaling(*this).name(...)`; it works on the
// procedure's own images and value services.

#include "server/engine/procpart.h"

struct UcTelegram;

class DataScaling : public ProcPart {
public:
    explicit DataScaling(Procedure& host) : ProcPart(host) {}
    explicit DataScaling(const Procedure& host) : ProcPart(host) {}

    // Channel masks: bit (n mod 32) stands for channel n. An ordinal below 0
    // matches every source of the type.
    int findChannelsByTrgType(int type, int ordinal) const;
    int findChannelsByAdcType(int type, int ordinal) const;
    int findChannelsByAdc(int source) const;
    int findChannelsByAlgorithm(int algorithm) const;
    // The algorithm of the channel's data group, 0 for an unknown group.
    int findAlgorithmByChannel(int channel) const;

    // The physical value, unit code, offset and encoding of one signal, written
    // into set when given. A negative signal is looked up from type and ordinal.
    // False only when the ADC calibration refuses; the set is then left alone.
    bool calcDataScaling(MetaDataSet* set, int signal, int type, int ordinal);
    void calcDataScalingDefault(int type, int ordinal, int* phys, int* unit, int* offset,
                                int* encoding);
    void calcGenericDataScaling(int type, int ordinal, int* phys, int* unit, int* offset,
                                int* encoding);
    void calcGenericLinearScaling(int index, int* phys, int* offset);
    void calcGenericRangeScaling(int index, int* phys, int* offset);
    void calcDataScalingDravo(int type, int ordinal, int* phys, int* unit, int* offset,
                              int* encoding);
    void calcDataScalingRaxia(int type, int ordinal, int* phys, int* unit, int* offset,
                              int* encoding);
    void calcDataScalingZeph(int type, int ordinal, int* phys, int* unit, int* offset,
                             int* encoding);
    void calcDataScalingUlmar(int type, int ordinal, bool b, int* phys, int* unit, int* offset,
                              int* encoding);
    void calcDataScalingLomvi(int type, int ordinal, int* phys, int* unit, int* offset,
                              int* encoding);
    void calcDataScalingNelko(int type, int ordinal, int* phys, int* unit, int* offset,
                              int* encoding);
    // Applies the gains and offsets of 4160..4164 to phys; false (nothing
    // changed) when the result does not fit 31 bits.
    bool calcAdcCalibration(int signal, int* phys, int* offset, int* unit);
    // Sends the shift and resolution parameters of lock-in 0 or 1.
    void calcLockinResolutions(int lockin, int* out1, int* out2);
    double getAfmInGainFromPreamp() const;
    // REQUIRES: out, when given, is empty.
    void refreshAfmMetadata(MetaDataSet* out);
    // Either output may be null.
    static void calcSpecDispScaling(int kind, double* scale, int* unit);
    void updateSpecParam(int channel);
};
