#pragma once
// FexaDataGen: the server module of the time-tagger products. It sees every
// controller data telegram before the data dispatcher, decodes the packed
// time-tag streams into events, forwards the decoder's sorted and divided
// stream when the decoder post-processes, and builds a start-stop correlation
// histogram of two channels and a lifetime histogram. Once a second it
// normalises and fits both and publishes the curves on its own data channels
// and the results as parameters; the count rates go out at their own period.
//
// processDtTelegram runs on the controller thread, tick on the main thread. The
// module mutex guards the decoder, the histograms and the lifetime state; every
// read or write of the images is made under the processing mutex, taken inside
// the module mutex, never the other way round.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/ithread.h"
#include "base/tdc56.h"
#include "server/engine/procedure.h"

namespace photonfit {
struct ParList;
struct ModelRow;
}  // namespace photonfit

class FexaDataGen : public SrvModule {
public:
    static constexpr int RING_SIZE = 1048575;  // time stamps kept per correlated channel
    static constexpr int EVENT_BUFFER = TDC56_RING_SIZE;
    static constexpr int MAX_PIECE = 1019;  // values per published telegram
    static constexpr int MIN_BINS_PER_SIDE = 16;
    static constexpr int MAX_BINS_PER_SIDE = 8192;
    static constexpr int MIN_LFT_BINS = 16;
    static constexpr int MAX_LFT_BINS = 65536;
    static constexpr double DEFAULT_TIME_UNIT = 8.09552722121028e-11;

    // One correlated channel.
    struct ChannelBlock {
        int64_t eventCount = 0;
        int32_t rateCount = 0;  // events since the last rate report
        double measTime = 0.0;  // ms
        int64_t first = 0, last = 0;
        int32_t ringPos = 0;   // next slot to write
        int32_t ringFill = 0;  // slots that hold time stamps of this run
        int64_t ring[RING_SIZE];
        std::unique_ptr<int32_t[]> histogram;
        int32_t histogramSize = 0;
        int32_t increments = 0;
        double norm = 0.0;
    };

    // One lifetime histogram: bin k counts the delays from k to k + 1 bin widths.
    struct SmsHistogram {
        int32_t binWidth = 1;
        int32_t binCount = 0;
        std::vector<int32_t> bins;
        int32_t overflow = 0;
        int64_t eventCount = 0;  // start events (first) or stop events (second)
        int64_t total = 0;       // events placed in bins or overflow
        int64_t last = 0;        // last start (first) or last stop (second)
        bool hasLast = false;
        int64_t sync = 0;  // first histogram only
    };

    // The starting values go into the images once the context is set.
    FexaDataGen();
    ~FexaDataGen() override;

    // The server's processing mutex, taken around every use of the images; null
    // (the default) when the caller serialises by itself, as tests do.
    static void setProcessingMutex(IMutex* mutex);

    void setDtDispatcher(DtDispatcher* dispatcher) override { _dispatcher = dispatcher; }
    bool processDtTelegram(const UcTelegram* telegram) override;
    void tick() override;
    bool check(const ProductSpec*) override { return true; }
    // Presets the model parameters and empties the histograms.
    void contextSet() override;

    // Feeds decoded events to the histograms as a data telegram does; takes the
    // module mutex.
    void feedEvents(const PpTimest* events, int count);

    // The steps of the data path, the parameter updates and the fits. Each
    // REQUIRES the module mutex held (or no other thread using the module).
    void addTimestampToBuffers(int64_t time, int channel);
    // addTimestampToBuffers of every event in turn.
    void correlateEvents(const PpTimest* events, int count);
    void lftAddTimestampToBuffers(int64_t time, int channel);
    int readChannel(int address) const;
    bool isStartCh(int channel) const;
    int loadCrossCorrelationFittingMode();
    void updateBasicParams();
    void updateTimestampParams();
    void hbtUpdateParams();
    void lftUpdateParams();
    void resetHistograms();
    void lftResetHistogram();
    void lftReset1Histogram(SmsHistogram* histogram);
    void calcG2Norm();
    bool generateData();
    void lftGenerateData();
    void calcFit();
    void lftCalcFit();
    // Publishes a fit's parameters that the client image holds (0 for a failed fit).
    void sendFitResults(const photonfit::ModelRow& row, const double* p, int status);
    void lftSendSsHistogram();

    int g2Size() const { return 2 * _binsPerSide - 1; }
    int g2Arg2Idx(int d) const { return _binsPerSide + d - 1; }
    int g2Idx2Arg(int i) const { return i - _binsPerSide + 1; }

    // For observers and tests.
    const ChannelBlock& block(int i) const { return *_blocks[i]; }
    const SmsHistogram& lifetime(int i) const { return _lft[i]; }
    int binsPerSide() const { return _binsPerSide; }
    int binWidth() const { return _binWidth; }
    int firstChannel() const { return _channel[0]; }
    int secondChannel() const { return _channel[1]; }
    int fitModel() const { return _fitModel; }
    int demoModel() const { return _demoModel; }
    int lftFitModel() const { return _lftFitModel; }
    int channelCount() const { return _channelCount; }
    double timeUnit() const { return _timeUnit; }
    bool timestampDevice() const { return _tsDevice; }
    bool correlationOn() const { return _corrOn; }
    int metadataTag() const { return _metaTag; }
    IMutex& mutex() { return _mutex; }

private:
    class ImageLock;

    // Image access under the processing mutex; absent elements read as fallback.
    bool csHas(int address) const;
    bool ucHas(int address) const;
    int csInt(int address, int index = 0, int fallback = 0) const;
    bool csValid(int address) const;
    void csSet(int address, int value, int index);
    // storeAndSend on both sides with an empty metadata set.
    void sendValue(int address, int value, int index = 0);
    unsigned short newTag(const MetaDataSet& set);

    void sendFctTelegram(int channel, const double* values, int scale, int count, int first);
    void sendData(int channel, const double* values, int scale, int count);
    void sendDataTelegram(int channel, const int32_t* values, int count, int first);
    void dispatch(const UcTelegram* telegram);
    void reencode(const UcTelegram* telegram, int format, int events);
    // Sets every listed parameter's index 1 and 2 to its scaled default.
    void presetDefaults(const photonfit::ParList* lists, int listCount);
    void hbtMetadata();
    void lftMetadata();
    void setDecoderStartPeriod();
    struct BinDivider;
    template <bool UNIT>
    void correlate(const PpTimest* events, int count);

    static IMutex* _processingMutex;

    DtDispatcher* _dispatcher = nullptr;  // not owned
    IMutex _mutex;

    int32_t _deviceType = 0;                                             // guarded by _mutex
    int32_t _channelCount = 0;                                           // guarded by _mutex
    int32_t _binWidth = 1;                                               // guarded by _mutex
    int32_t _binsPerSide = 16;                                           // guarded by _mutex
    int32_t _channel[2] = {4, 5};                                        // guarded by _mutex
    int32_t _fitModel = 0;                                               // guarded by _mutex
    int32_t _demoModel = 0;                                              // guarded by _mutex
    int32_t _offset = 0, _offsetMode = 0, _jitter = 0, _jitterMode = 0;  // guarded by _mutex
    int32_t _metaTag = 0;                                                // guarded by _mutex
    int32_t _counter = 0;                                                // main thread only
    int32_t _ratePeriod = 10;                                            // guarded by _mutex
    double _timeUnit = DEFAULT_TIME_UNIT;                                // guarded by _mutex
    bool _corrOn = false;                                                // guarded by _mutex
    bool _lftOn = false;                                                 // guarded by _mutex
    bool _tsDevice = false;                                              // guarded by _mutex
    Tdc56Instance* _decoder = nullptr;                                   // owned; guarded by _mutex
    PpTimest _events[EVENT_BUFFER];                                      // guarded by _mutex
    std::unique_ptr<ChannelBlock> _blocks[2];                            // guarded by _mutex

    // Multiplier of the fast division by the bin width (round-up method).
    uint64_t _divMagic = 0;  // guarded by _mutex
    int _divShift = 0;       // guarded by _mutex

    int32_t _lftStart = 0, _lftStop = 1;          // guarded by _mutex
    int32_t _lftBins = 256, _lftBinWidth = 1;     // guarded by _mutex
    int32_t _lftFitModel = 0, _lftDemoModel = 0;  // guarded by _mutex
    SmsHistogram _lft[2];                         // guarded by _mutex
    std::vector<double> _work;                    // guarded by _mutex; x, y, fit
};
