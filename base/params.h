#pragma once
// Named parameter addresses: the controller's and the server's parameters as the
// images, the procedures, the modules and their tests refer to them. The names are
// those the product images give the parameter; where no image names one, the name
// says what the parameter is. Per-channel ranges are a named base with a function
// for the channel's address. Constants only: any thread may use them.

#include <cstdint>

namespace Param {

// ---- Diagnostics, logging and direct access
constexpr int32_t TestLEDs = 0;
constexpr int32_t LogMessage = 2;
constexpr int32_t FpgaAccess = 3;
constexpr int32_t CpldAccess = 4;
constexpr int32_t CpldDaAcc = 5;
constexpr int32_t Reset = 6;
constexpr int32_t Fpga2Param = 7;
constexpr int32_t Fpga2Cmd = 8;
constexpr int32_t PSet = 11;
constexpr int32_t CSet = 12;
constexpr int32_t PGet = 13;
constexpr int32_t PGetResp = 14;
constexpr int32_t DebugFilter = 87;
constexpr int32_t MirrorDspLog = 414;
constexpr int32_t LomviDebug1 = 1218;  // command parameters of the Lomvi's debug access
constexpr int32_t LomviDebug2 = 1219;
constexpr int32_t GenericTel = 4143;

// ---- Identity of the controller
constexpr int32_t ProdCode = 15;
constexpr int32_t GetHwType = 359;
constexpr int32_t GetHwId = 360;
constexpr int32_t HwRevision = 396;    // hardware revision
constexpr int32_t FlashFileRev = 403;  // revision of the firmware file being flashed
constexpr int32_t SerialNo = 1647;

// ---- Factory settings
constexpr int32_t DelFactSett = 415;
constexpr int32_t FactUnlock = 5890;
constexpr int32_t FactSave = 5891;
constexpr int32_t FactStatus = 5892;

// ---- Data transfer and events
constexpr int32_t SrvSlowDown = 9;
constexpr int32_t DataError = 269;
constexpr int32_t DataLostMe = 271;
constexpr int32_t DataLost = 272;
constexpr int32_t Nop = 322;
constexpr int32_t Sample = 323;
constexpr int32_t Wait = 324;
constexpr int32_t AsyncEn = 325;
constexpr int32_t DataEn = 326;

// ---- Firmware versions and update
constexpr int32_t VerDsp1 = 273;
constexpr int32_t PrgProgIds = 367;
constexpr int32_t FirmUpdStart = 368;  // starts a firmware transfer
constexpr int32_t FirmUpdDsp = 369;
constexpr int32_t FirmUpdFpga = 370;
constexpr int32_t FirmUpdStat = 371;
constexpr int32_t FirmUpdBlock3 = 372;  // further firmware blocks acknowledged by the controller
constexpr int32_t FirmUpdBlock4 = 373;
constexpr int32_t FirmUpdCore = 374;
constexpr int32_t FirmUpdBlock5 = 379;
constexpr int32_t FirmUpdFinal = 380;   // a refused block here: flashed but incomplete
constexpr int32_t FirmUpdStatus = 404;  // state of the firmware update
constexpr int32_t SaveFpgaInfo = 1656;
constexpr int32_t FtStart = 4320;
constexpr int32_t FtData = 4321;
constexpr int32_t FtFinish = 4322;
constexpr int32_t MiniFlash = 4323;

// ---- Generic parameters
constexpr int32_t Generic = 778;
constexpr int32_t GenericCmd = 779;
constexpr int32_t GenericFct = 780;

// ---- Server control
constexpr int32_t LongWait = 378;  // waits up to 100000 ms for its acknowledgement
constexpr int32_t SessionId = 399;
constexpr int32_t BootEnable = 527;
constexpr int32_t SrvMsgId = 4240;
constexpr int32_t SrvMsgPar = 4241;
constexpr int32_t SrvTraceFlg = 4256;
constexpr int32_t SrvShut = 4257;

// ---- Software sweep
constexpr int32_t SoftSpRun = 4208;
constexpr int32_t SoftSpStart = 4209;
constexpr int32_t SoftSpEnd = 4210;
constexpr int32_t SoftSpSteps = 4211;
constexpr int32_t SoftSpUnitX = 4212;
constexpr int32_t SoftSpFwbw = 4213;

// ---- Data channels
constexpr int32_t ChanConnect = 48;
constexpr int32_t ChanADC = 49;
constexpr int32_t ChanPoints = 50;
constexpr int32_t ChanAverage = 51;
constexpr int32_t AdSampleClk = 52;
constexpr int32_t ChanAvgMax = 53;
constexpr int32_t ChanSamples = 54;
constexpr int32_t SignalReadout =
    55;  // readout of one signal in physical units (millionths), per signal
constexpr int32_t SignalReadoutUnit = 56;  // unit code of that readout, per signal
constexpr int32_t ChanLocked = 57;
constexpr int32_t ChanDGroup = 59;
constexpr int32_t SlaveTrgDivider = 69;  // per channel: divider of the slave trigger
constexpr int32_t SlaveTrgPoints = 70;   // per channel: points of the slave trigger
constexpr int32_t SlaveTrgRange =
    71;  // points per slave-trigger value, sent with the trigger's metadata
constexpr int32_t GenSigKind =
    305;  // generic signals 100..102 (index = signal - 100): 0 linear, 1 range
constexpr int32_t GenSigRangeHi = 306;
constexpr int32_t GenSigRangeLo = 307;
constexpr int32_t GenSigScaleNum = 308;  // scale numerator, or scale code when GenSigScaleCoded
constexpr int32_t GenSigScaleDen = 309;
constexpr int32_t GenSigScaleCoded = 310;
constexpr int32_t GenSigOffsetNum = 311;  // offset numerator, or offset code when GenSigOffsetCoded
constexpr int32_t GenSigOffsetDen = 312;
constexpr int32_t GenSigOffsetCoded = 313;
constexpr int32_t GenSigUnit = 314;
constexpr int32_t SoftChannels = 409;
constexpr int32_t SoftAddrs = 410;
constexpr int32_t SoftIndexes = 411;
constexpr int32_t SoftPeriod = 412;

// ---- Network
constexpr int32_t NetworkAdr = 390;
constexpr int32_t NetworkSub = 391;
constexpr int32_t NetworkGate = 392;
constexpr int32_t NetworkMacL = 393;
constexpr int32_t NetworkMacH = 394;
constexpr int32_t NetworkSave = 395;
constexpr int32_t LanReset = 413;

// ---- Scan geometry and generator
constexpr int32_t ScanCentreX = 16;  // relative to the origin offsets ScanOriginX/Y
constexpr int32_t ScanCentreY = 17;
constexpr int32_t ScanCorner1X = 18;  // start point of the frame (controller)
constexpr int32_t ScanCorner1Y = 19;
constexpr int32_t ScanLineEnd = 21;   // end of a line on the fast axis (controller)
constexpr int32_t ScanCorner2X = 22;  // start point of the mirrored corner (controller)
constexpr int32_t ScanCorner2Y = 23;
constexpr int32_t ScanRotation = 24;  // 1/65536 of a full turn
constexpr int32_t ScanVelocity = 25;  // controller units (controller)
constexpr int32_t ScanLineStart =
    26;  // start of a line on the fast axis, overscan included (controller)
constexpr int32_t ScanPixelStep = 27;  // one pixel step along the fast axis x 1024 (controller)
constexpr int32_t ScanAvgShift =
    28;  // floor(log2(ticks per pixel - ScanTicksSkipped)) (controller)
constexpr int32_t ScanLines = 29;
constexpr int32_t ScanRateReg = 35;  // rate derived from ScanRate (controller)
constexpr int32_t ScanFastAxis =
    36;  // bit 0 the fast axis is Y, bit 1 it runs in negative direction (controller)
constexpr int32_t ScanTargetX = 39;
constexpr int32_t ScanTargetY = 40;
constexpr int32_t ScanPosX = 42;  // present position
constexpr int32_t ScanPosY = 43;
constexpr int32_t GotoStart = 58;      // moves to ScanTargetX/Y
constexpr int32_t ScanLineStepX = 80;  // line step in 1/1024 of the corner units (controller)
constexpr int32_t ScanLineStepY = 81;
constexpr int32_t ScanAccel = 82;       // acceleration (0 or less: none)
constexpr int32_t ScanOverscan = 83;    // per cent (clamped to 100; 0 or less: none)
constexpr int32_t ScanAccelStep = 84;   // acceleration step of the controller
constexpr int32_t MfmLineDivider = 92;  // second-pass line divider
constexpr int32_t OutVoltX = 186;       // output voltage readback, microvolts
constexpr int32_t OutVoltY = 187;
constexpr int32_t OutVoltZ = 188;
constexpr int32_t OutVoltDevX = 189;  // readback minus its running average
constexpr int32_t OutVoltDevY = 190;
constexpr int32_t OutVoltDevZ = 191;
constexpr int32_t ScanRun = 256;         // scanner run command
constexpr int32_t ScanState = 257;       // bits 0x1, 0x2, 0x4; bit 1 or 2 set: the scanner runs
constexpr int32_t ScanCentreAbsX = 717;  // centre in absolute coordinates (origin offset included)
constexpr int32_t ScanCentreAbsY = 718;
constexpr int32_t ScanEdges = 725;  // bits: the scan position touches an edge of the range
constexpr int32_t ScanOriginX = 766;
constexpr int32_t ScanOriginY = 767;
constexpr int32_t ScanRangeX = 4096;  // scan width
constexpr int32_t ScanRangeY = 4097;  // scan height
constexpr int32_t ScanSpeed = 4098;   // length units per second
constexpr int32_t ScanPixels = 4099;  // pixels per line
constexpr int32_t ScanSpeedMode =
    4100;  // 0 keep ticks per pixel, 1 velocity, 2 line rate, 3 frame time
constexpr int32_t ScanLineRate = 4101;      // mHz
constexpr int32_t ScanSquare = 4102;        // not 0: lines follow pixels per line
constexpr int32_t ScanFrameTime = 4103;     // ms
constexpr int32_t ScanKeepSize = 4105;      // pixel-count changes keep the scan size
constexpr int32_t ScanRotateBy = 4106;      // increment of ScanRotation; reads back as 0
constexpr int32_t ScanRate = 4107;          // at most 400000
constexpr int32_t ScanTicksSkipped = 4127;  // clock ticks of a pixel left out of averaging
constexpr int32_t ScanTicksPerPixel = 4128;
constexpr int32_t ScanPixelSize = 4129;  // length units, at least 1
constexpr int32_t ScanJogStep = 4199;
constexpr int32_t JogYUp = 4200;
constexpr int32_t JogYDown = 4201;
constexpr int32_t JogXLeft = 4202;
constexpr int32_t JogXRight = 4203;

// ---- Z feedback and Z output
constexpr int32_t ZReferenceReg = 86;
constexpr int32_t ZLimitLoReg =
    88;  // Z regulator lower limit, Z output units; reported by the controller
constexpr int32_t ZLimitHiReg = 89;  // upper limit
constexpr int32_t KiRegHi = 90;      // Ki register, high word
constexpr int32_t KpRegHi = 91;      // Kp register, high word
constexpr int32_t LiftOffsetReg = 94;
constexpr int32_t ZControl = 96;      // 0 retract, 1 feedback on, 2 off
constexpr int32_t ZInputSignal = 98;  // the regulator's input signal
constexpr int32_t KiRegLo = 100;      // Ki register, low word
constexpr int32_t KpRegLo = 101;      // Kp register, low word
constexpr int32_t ZOffsetReg = 105;
constexpr int32_t SlopeCompReg = 106;  // slope compensation switch (controller)
constexpr int32_t SlopeCompX = 107;    // per cent, 1638.35 units per per cent
constexpr int32_t SlopeCompY = 108;
constexpr int32_t ZOut = 112;  // Z position reported by the controller
constexpr int32_t ZSetpointOffsetReg = 113;
constexpr int32_t ZRangeReg = 116;
constexpr int32_t ZRangeOffsetReg = 117;
constexpr int32_t ZSpecLimitReg = 118;  // derived by checkZlimits
constexpr int32_t ZRegAuxReg =
    120;  // further regulator settings, stored and sent like the set points
constexpr int32_t ZSetpointDisp = 122;
constexpr int32_t ZRegAuxFactor = 123;
constexpr int32_t ZOutCopy = 126;    // actual Z in Z output units
constexpr int32_t ZSampleExp = 127;  // Ts = 2.5 us x 2^value
constexpr int32_t ZSetpointCompanion = 129;
constexpr int32_t ZPassThrough = 135;
constexpr int32_t SlopeCompValid = 141;
constexpr int32_t SlopeCompRegX = 142;  // register form
constexpr int32_t SlopeCompRegY = 143;
constexpr int32_t ZHold = 144;         // 0 moves Z out to the actual Z position
constexpr int32_t LiftCmd = 262;       // 1 lifts Z by LiftDistance
constexpr int32_t LiftDistance = 263;  // picometres
constexpr int32_t OutputActive = 320;  // reported by the controller
constexpr int32_t OutputEnable = 321;  // the client's request
constexpr int32_t OutputActiveCopy = 327;
constexpr int32_t SlopeCompZStart = 487;  // Z target when Z must move into a new range
constexpr int32_t ZMode = 488;            // 0 normal, 2 slope compensation active (client side)
constexpr int32_t SlopeComp = 489;        // slope compensation switch (client)
constexpr int32_t ZSpecLimitRange = 490;  // derived by checkZlimits
constexpr int32_t LiftSlewReg = 535;
constexpr int32_t ZRawStart = 592;  // one unit = 16 Z output units
constexpr int32_t ZRawEnd = 593;
constexpr int32_t ZIntUpper = 4109;     // internal Z limits: upper
constexpr int32_t ZRegRangeMax = 4110;  // upper end of the regulator range
constexpr int32_t ZIntLower = 4111;
constexpr int32_t ZBipolar = 4112;        // Z piezo transfer function: not 0 = bipolar range
constexpr int32_t ZPiezoRangeCal = 4113;  // at the two calibration points
constexpr int32_t ZPiezoGainCal = 4114;
constexpr int32_t ZOutLower = 4115;  // lower end of the Z output (bipolar: minus ZOutUpper)
constexpr int32_t ZPiezoLower = 4116;
constexpr int32_t ZIntLimitParam = 4117;
constexpr int32_t ZRegRangeMin = 4118;
constexpr int32_t ZOutUpper = 4121;
constexpr int32_t ZPiezoUpper = 4122;
constexpr int32_t ZOutPm = 4149;  // Z out, picometres
constexpr int32_t ZFullScale = 4150;
constexpr int32_t ZActualPm = 4152;    // actual Z, picometres
constexpr int32_t ZRawStartPm = 4155;  // ZRawStart in picometres
constexpr int32_t ZRawEndPm = 4156;
constexpr int32_t HfIntTimeSaved = 4183;
constexpr int32_t AmplRange = 4258;  // AmplMax minus AmplMin
constexpr int32_t RegKi = 4259;      // regulator I, mHz
constexpr int32_t RegKp = 4260;      // regulator P, millionths
constexpr int32_t ZLimitMin = 4270;  // effective Z limits, picometres
constexpr int32_t ZLimitMax = 4271;
constexpr int32_t RegCoupling = 4272;       // 1 = Kp and Ki coupled
constexpr int32_t RegCouplingRatio = 4275;  // Kp / Ki
constexpr int32_t LiftOffset = 4279;        // picometres
constexpr int32_t ZSpecMin = 4281;          // Z limits of the spectroscopy, picometres
constexpr int32_t ZSpecMax = 4282;
constexpr int32_t LiftSlewRate = 4283;  // picometres per second
constexpr int32_t ZRegAuxFactor2 = 4319;
constexpr int32_t ZReference = 4338;  // picometres

// ---- Outputs, piezo and DACs
constexpr int32_t OutputsUnipolar = 46;  // also: unipolar piezo range
constexpr int32_t DacOut = 128;          // DAC units, 3276.7 per volt; indices 0..3
constexpr int32_t DacUnipolar = 140;
constexpr int32_t PiezoHysteresis = 510;
constexpr int32_t DacOutAlt = 532;   // dual-pass alternative DAC value
constexpr int32_t PiezoMaxX = 4130;  // DAC units
constexpr int32_t PiezoMaxY = 4131;
constexpr int32_t PiezoRangeCalX = 4132;  // at the two calibration points
constexpr int32_t PiezoRangeCalY = 4133;
constexpr int32_t PiezoGainCalX = 4134;
constexpr int32_t PiezoGainCalY = 4135;
constexpr int32_t PiezoInvGainX = 4136;  // 2^24 / gain
constexpr int32_t PiezoInvGainY = 4137;
constexpr int32_t PiezoGainX = 4138;  // gain x 256
constexpr int32_t PiezoGainY = 4139;
constexpr int32_t PiezoMinX = 4140;
constexpr int32_t PiezoMinY = 4144;
constexpr int32_t PiezoTemp = 4145;  // the operating point of the piezo transfer function
constexpr int32_t PiezoRangeX = 4146;
constexpr int32_t PiezoRangeY = 4147;
constexpr int32_t PiezoCalPoints = 4148;  // two calibration points
constexpr int32_t ZPiezoGain = 4151;      // gain x 256
constexpr int32_t HysteresisX = 4153;     // per mille
constexpr int32_t HysteresisY = 4154;
constexpr int32_t PiezoHystX = 4157;  // hysteresis term
constexpr int32_t PiezoHystY = 4158;
constexpr int32_t DacMaxCal1 = 4317;  // DAC maximum at the first calibration point
constexpr int32_t DacMaxCal2 = 4341;
constexpr int32_t DacMax = 4342;  // microvolts, indices 0..3
constexpr int32_t DacMin = 4343;

// ---- Regulators (general registers)
constexpr int32_t GenKpRegLo = 448;  // per regulator
constexpr int32_t GenKiRegLo = 449;
constexpr int32_t GenKpRegHi = 450;
constexpr int32_t GenKiRegHi = 451;
constexpr int32_t GenSampleTime = 453;  // Ts = value x 2.5 us
constexpr int32_t GenRegOn = 454;
constexpr int32_t GenInputSignal = 456;
constexpr int32_t GenOutMin = 457;  // controller, microvolts
constexpr int32_t GenOutMax = 458;
constexpr int32_t GenRegOff = 459;        // switches the regulator off
constexpr int32_t GenOutReg = 460;        // DAC units
constexpr int32_t GenOutSelect = 461;     // 0..3 DAC, 28 X actuator, 29 Y actuator
constexpr int32_t GenInactiveOnly = 462;  // may change only while the outputs are inactive
constexpr int32_t StageCmd = 480;         // recompute command per stage
constexpr int32_t StageGainLo = 481;
constexpr int32_t StageGainHi = 482;
constexpr int32_t StageOffsetLo = 483;
constexpr int32_t StageOffsetHi = 484;
constexpr int32_t GenKi = 4304;  // regulator I (display), per regulator
constexpr int32_t GenKp = 4305;
constexpr int32_t GenSetpointDisp = 4306;
constexpr int32_t GenCouplingRatio = 4307;
constexpr int32_t GenCoupling = 4308;
constexpr int32_t GenOut = 4310;  // microvolts
constexpr int32_t GenOutRangeMin = 4311;
constexpr int32_t GenOutRangeMax = 4312;
constexpr int32_t GenOutSpan = 4313;  // client side only
constexpr int32_t GenOutCentre = 4314;
constexpr int32_t StageGain = 4315;  // display
constexpr int32_t StageOffset = 4316;

// ---- Lock-in and excitation
constexpr int32_t AmplOutMaxReg = 193;
constexpr int32_t LkinOutShift = 195;
constexpr int32_t LkinOutRes = 196;
constexpr int32_t Lkin2OutShift = 197;
constexpr int32_t Lkin2OutRes = 198;
constexpr int32_t FreqWinMin = 199;  // mHz, 0 to 500 000 000
constexpr int32_t ExcFreq = 200;     // mHz; what the DDS really produces
constexpr int32_t LfAmpl = 201;
constexpr int32_t LfFreq = 202;        // mHz
constexpr int32_t Lkin2InShift = 204;  // resolution shifts of the second lock-in
constexpr int32_t Lkin2FreqShift = 205;
constexpr int32_t Lkin2MixShift = 206;
constexpr int32_t Lkin2FilterShift = 207;
constexpr int32_t LfOutput = 208;  // 0 none, 1 output 0, 2 output 1, 3 both
constexpr int32_t LfAvgExp = 210;
constexpr int32_t LfRange = 212;        // input range of the second lock-in
constexpr int32_t FreqKpRegHi = 214;    // frequency regulator Kp register, high word
constexpr int32_t FreqKiRegHi = 215;    // frequency regulator Ki register, high word
constexpr int32_t DdsClock = 216;       // hertz
constexpr int32_t MeasuredPhase = 217;  // in the units of the first signal of type 17
constexpr int32_t FreqWinMax = 219;
constexpr int32_t FreqMeterCentre = 221;  // mHz
constexpr int32_t HfRange = 224;          // 3276.7 units per volt
constexpr int32_t HfPhase = 225;          // 11930464.7 units per degree
constexpr int32_t AmplOutMinReg = 227;
constexpr int32_t HfAvgExp = 230;
constexpr int32_t LkinOutputsOff = 231;  // cleared when the outputs go off
constexpr int32_t AmplKpReg = 233;
constexpr int32_t AmplKiReg = 234;
constexpr int32_t FreqLoop = 235;  // 0 off
constexpr int32_t FreqKpRegLo = 237;
constexpr int32_t FreqKiRegLo = 238;
constexpr int32_t LkinInShift = 240;  // resolution shifts of the first lock-in
constexpr int32_t LkinFreqShift = 241;
constexpr int32_t LkinMixShift = 242;
constexpr int32_t LkinFilterShift = 243;
constexpr int32_t ExcAmpl = 249;  // 52428.7 units per volt
constexpr int32_t FreqInputSignal = 250;
constexpr int32_t HfExtraAvgExp = 251;
constexpr int32_t LfExtraAvgExp = 252;
constexpr int32_t FreqDevReg = 253;  // DDS units
constexpr int32_t AmplSampleExp = 254;
constexpr int32_t FreqSampleExp = 255;  // Ts = 2.5 us x 2^value
constexpr int32_t DdsOffset = 336;      // frequency = offset x clock / 2^38
constexpr int32_t DdsResolution = 337;  // 0 to 25; also recomputes the gain registers
constexpr int32_t DdsSatMin = 338;
constexpr int32_t DdsSatMax = 339;
constexpr int32_t DdsUpdate = 340;  // 1 while a new DDS parameter set is written, then 0
constexpr int32_t LkinSensitivity = 343;
constexpr int32_t FilterCoeffB = 464;
constexpr int32_t FilterCoeffA = 465;
constexpr int32_t FilterModeReg = 466;  // filter type + 3
constexpr int32_t DemodFilterType = 467;
constexpr int32_t DemodFilterMode = 468;
constexpr int32_t FilterShift = 471;
constexpr int32_t DdsDevOffset = 472;
constexpr int32_t ZRegAuxReg2 = 485;
constexpr int32_t ExcAmplAlt = 537;  // dual-pass alternative amplitude
constexpr int32_t ExcFreqAlt = 539;  // dual-pass alternative frequency
constexpr int32_t QControlAmplAlt = 541;
constexpr int32_t DdsOffsetAlt = 542;
constexpr int32_t DdsSatMinAlt = 543;
constexpr int32_t DdsSatMaxAlt = 544;
constexpr int32_t DdsDevOffsetAlt = 551;
constexpr int32_t QControlOn = 560;
constexpr int32_t QControlFactor = 562;
constexpr int32_t QControlAmpl = 564;
constexpr int32_t QControlHi = 565;
constexpr int32_t QControlLo = 566;
constexpr int32_t QControlSetting = 567;
constexpr int32_t InStageGain = 850;     // indices 0 and 1; 0 to 4095
constexpr int32_t OutStageFine = 852;    // 0 to 4095
constexpr int32_t OutStageCoarse = 853;  // 0, 1, 2
constexpr int32_t InStageOn = 872;
constexpr int32_t HfIntTime = 4141;  // controller ticks
constexpr int32_t LfIntTime = 4142;
constexpr int32_t LckinFIntern = 4180;
constexpr int32_t FreqKi = 4261;  // frequency regulator I (display)
constexpr int32_t FreqKp = 4262;
constexpr int32_t AmplKi = 4263;
constexpr int32_t AmplKp = 4264;
constexpr int32_t FreqDev = 4269;  // mHz
constexpr int32_t AmplCoupling = 4273;
constexpr int32_t FreqCoupling = 4274;
constexpr int32_t AmplCouplingRatio = 4276;
constexpr int32_t FreqCouplingRatio = 4277;
constexpr int32_t FilterCutoff = 4288;  // mHz
constexpr int32_t DemodFilterCutoff = 4289;
constexpr int32_t FilterType = 4290;  // 0 FIR, 1 and 2 IIR
constexpr int32_t DemodSampleRate = 4291;
constexpr int32_t AmplMax = 4336;
constexpr int32_t AmplMin = 4337;

// ---- ADC calibration and signal scaling
constexpr int32_t AdcTransferFct = 656;  // 0 or 1 per ADC
constexpr int32_t AdcGain1 = 4160;
constexpr int32_t AdcOffset1 = 4161;
constexpr int32_t AdcGain2 = 4162;  // external transfer function in use
constexpr int32_t AdcOffset2 = 4163;
constexpr int32_t AdcUnit = 4164;
constexpr int32_t SignalFactor = 4165;  // data factor per signal
constexpr int32_t SignalOffset = 4166;
constexpr int32_t SignalUnit = 4167;
constexpr int32_t SignalUnitOut = 4168;

// ---- Spectroscopy
constexpr int32_t GenClock = 41;      // generator clock
constexpr int32_t SpecPoints = 594;   // points of the sweep
constexpr int32_t SpecAverage = 595;  // samples averaged per point
constexpr int32_t SpecRun = 598;      // per spectroscopy channel 0 to 3
constexpr int32_t SpecKind =
    599;  // 0..3 a DAC output, 24 lock-in frequency, 26 Z, 27 generator frequency
constexpr int32_t SpecReturn = 601;          // return sweep
constexpr int32_t SpecSetpointSignal = 602;  // input signal of the sweep set point
constexpr int32_t SpecStop = 612;            // stop of a unit
constexpr int32_t SpecStart = 5376;
constexpr int32_t SpecEnd = 5377;
constexpr int32_t SpecUnit = 5378;

// ---- Lithography and point paths
constexpr int32_t LithPoints = 496;
constexpr int32_t LithStart = 498;
constexpr int32_t LithKind = 499;
constexpr int32_t LithX = 500;
constexpr int32_t LithY = 501;
constexpr int32_t LithSpeed = 502;
constexpr int32_t SpectroFeature = 509;
constexpr int32_t PathX = 609;
constexpr int32_t PathY = 610;
constexpr int32_t PathSpectro = 611;   // start of a point path with spectroscopy
constexpr int32_t PathChannels = 620;  // count at index 0, then channel codes
constexpr int32_t PathSetting1 = 621;  // spectrometer point-list settings
constexpr int32_t PathSetting2 = 622;
constexpr int32_t SpectroPixel = 633;
constexpr int32_t SpectroPixelDone = 634;
constexpr int32_t SpectroHost = 4480;
constexpr int32_t SpectroPort = 4481;
constexpr int32_t SpectroCommand = 4482;
constexpr int32_t SpectroConnected = 4483;
constexpr int32_t SpectroResult = 4484;
constexpr int32_t SpectroPixelTimeout = 4485;
constexpr int32_t PathXIn = 4866;
constexpr int32_t PathYIn = 4867;

// ---- Step scan
constexpr int32_t StepFreq = 640;  // per axis
constexpr int32_t StepAxisEnable = 644;
constexpr int32_t StepForward = 645;
constexpr int32_t StepBack = 646;
constexpr int32_t StepX = 729;
constexpr int32_t StepY = 730;
constexpr int32_t StepPointsX = 731;
constexpr int32_t StepPointsY = 732;
constexpr int32_t StepExp = 734;
constexpr int32_t StepPoints = 735;
constexpr int32_t StepMeta = 736;
constexpr int32_t SscnState = 4192;  // 0 idle, 1 running, 2 paused
constexpr int32_t SscnPointsX = 4193;
constexpr int32_t SscnPointsY = 4194;
constexpr int32_t SscnReturnX = 4195;
constexpr int32_t SscnReturnY = 4196;
constexpr int32_t SscnMode = 4197;
constexpr int32_t SscnDwell = 4198;
constexpr int32_t StepStartX = 5632;
constexpr int32_t StepStartY = 5633;
constexpr int32_t StepEndX = 5634;
constexpr int32_t StepEndY = 5635;
constexpr int32_t StepPrefixX = 5636;
constexpr int32_t StepPrefixY = 5637;
constexpr int32_t StepFactorX = 5638;
constexpr int32_t StepFactorY = 5639;
constexpr int32_t StepZeroX = 5640;
constexpr int32_t StepZeroY = 5641;
constexpr int32_t StepDivider = 5643;
constexpr int32_t StepLengthX = 5644;
constexpr int32_t StepLengthY = 5645;

// ---- FFT
constexpr int32_t FftFreqLo = 896;  // Hz
constexpr int32_t FftFreqHi = 897;
constexpr int32_t FftWindow = 898;
constexpr int32_t FftAverages = 899;
constexpr int32_t FftYMode = 900;
constexpr int32_t FftDensity = 901;
constexpr int32_t FftSize = 902;
constexpr int32_t FftRms = 903;
constexpr int32_t FftFirstBin = 904;
constexpr int32_t FftLastBin = 905;
constexpr int32_t FftSampleRate = 906;
constexpr int32_t FftReload = 907;
constexpr int32_t FftReference = 908;
constexpr int32_t FftScale = 909;
constexpr int32_t FftUnit = 910;
constexpr int32_t FftRestart = 911;
constexpr int32_t FftKeepLower = 912;
constexpr int32_t FftOffsetX = 914;
constexpr int32_t FftPhysX = 915;
constexpr int32_t FftOffset = 916;

// ---- Time tagging
constexpr int32_t TdcRunReq = 677;  // calibration request, sent at every start-up
constexpr int32_t TdcChEn = 678;
constexpr int32_t TdcTerm = 682;  // termination, sent at every start-up
constexpr int32_t CorrEnable = 684;
constexpr int32_t LftEnable = 686;
constexpr int32_t StartPeriodSrc = 696;
constexpr int32_t StartPeriod = 698;
constexpr int32_t FexaCorrRun = 923;
constexpr int32_t FexaLftRun = 924;
constexpr int32_t FexaBinCnt = 925;
constexpr int32_t FexaExpos = 926;
constexpr int32_t FexaNoise = 927;
constexpr int32_t FexaReset = 928;
constexpr int32_t FexaHist = 929;
constexpr int32_t FexaSimMode = 930;
constexpr int32_t FexaFitMode = 931;
constexpr int32_t FexaDetShft = 932;
constexpr int32_t FexaDetJit = 933;
constexpr int32_t FexaRate1 = 934;
constexpr int32_t FexaRate2 = 935;
constexpr int32_t FexaEvts1 = 936;
constexpr int32_t FexaEvts2 = 937;
constexpr int32_t FexaIntTime = 938;
constexpr int32_t FexaFitRc = 939;
constexpr int32_t FexaG2Zero = 940;
constexpr int32_t FexaG2ZeF = 941;
constexpr int32_t FexaG2Norm = 942;
constexpr int32_t FexaThermA = 944;  // thermal model: A and B in millionths, C in picoseconds
constexpr int32_t FexaThermB = 945;
constexpr int32_t FexaThermC = 946;
constexpr int32_t FexaSinglT = 947;  // antibunched model time constant, picoseconds
constexpr int32_t FexaAntibP =
    948;  // three-level model: P and C in millionths, time constants in picoseconds
constexpr int32_t FexaAntibC = 949;
constexpr int32_t FexaAntibTa = 950;
constexpr int32_t FexaAntibTb = 951;
constexpr int32_t FexaG2In1 = 952;
constexpr int32_t FexaG2In2 = 953;
constexpr int32_t FexaFitOffset = 954;  // offset parameter of the correlation fit models
constexpr int32_t TdcDelay = 957;       // per input
constexpr int32_t FexaDelay = 959;
constexpr int32_t FexaScType = 960;
constexpr int32_t FexaDivComp = 961;
constexpr int32_t FexaSigCond = 962;
constexpr int32_t FexaDivider = 963;
constexpr int32_t FexaExtTerm = 964;
constexpr int32_t FexaExtThrs = 965;
constexpr int32_t FexaExtSlop = 966;
constexpr int32_t FexaExtInp = 967;
constexpr int32_t FexaExtReset = 968;
constexpr int32_t FexaLftStart = 980;
constexpr int32_t FexaLftStop = 981;
constexpr int32_t FexaLftRange = 982;
constexpr int32_t FexaLftBins = 983;
constexpr int32_t FexaLftDemo = 984;
constexpr int32_t FexaLftFit = 985;
constexpr int32_t FexaLftNoise = 986;
constexpr int32_t FexaLftReset = 987;
constexpr int32_t FexaLftStarts = 988;
constexpr int32_t FexaLftEvents = 989;
constexpr int32_t FexaLftSyncs = 990;
constexpr int32_t FexaLftFitStatus = 991;
constexpr int32_t FexaExpAmpl = 992;  // lifetime fit models, indexed as the correlation models
constexpr int32_t FexaExpTau = 993;
constexpr int32_t FexaDblExpAmpl = 994;
constexpr int32_t FexaDblExpRatio = 995;
constexpr int32_t FexaDblExpTau1 = 996;
constexpr int32_t FexaDblExpTau2 = 997;
constexpr int32_t FexaKohlAmpl = 998;
constexpr int32_t FexaKohlTau = 999;
constexpr int32_t FexaKohlBeta = 1000;
constexpr int32_t FlimRun = 1008;  // publishes the lifetime image geometry
constexpr int32_t FlimRangeX = 1009;
constexpr int32_t FlimRangeY = 1010;
constexpr int32_t FlimBins = 1011;
constexpr int32_t FlimBinShift = 1012;
constexpr int32_t TdcLiveWord = 1171;  // never valid: every read asks the device
constexpr int32_t TdcCalibState = 2051;
constexpr int32_t TdcStatus = 2058;       // five values for the clients, one on the device side
constexpr int32_t TdcUserClock = 2065;    // first of the user clock's three divider settings
constexpr int32_t FexaTagOption1 = 2113;  // options of the time-tag data module
constexpr int32_t FexaTagOption2 = 2115;
constexpr int32_t DevChannelSource = 2144;  // channel count source of the other device types

// ---- Product accessories and cameras
constexpr int32_t TdcExp = 680;
constexpr int32_t QrngRate = 806;
constexpr int32_t QrngWide = 833;
constexpr int32_t QrngSetting1 = 839;
constexpr int32_t QrngSetting2 = 840;
constexpr int32_t KeltStatus = 1028;
constexpr int32_t AccessoryMode = 1139;  // at the index that AccessorySource marks
constexpr int32_t AccessorySource =
    1149;                             // the first index holding -58 marks the accessory's source
constexpr int32_t HistBinExp = 1152;  // bin width 2^value ps
constexpr int32_t HistOffset = 1153;
constexpr int32_t HistUpdate = 1154;  // a SET publishes the histogram encoding
constexpr int32_t HistBins = 1155;
constexpr int32_t TuvoSignal = 1174;  // per accessory input: its source + 24
constexpr int32_t Type56Setting = 1175;
constexpr int32_t KeltaIcAdr = 1288;
constexpr int32_t KeltaIcWr = 1289;
constexpr int32_t RaxiLambda1 = 1676;
constexpr int32_t RaxiLambda2 = 1677;
constexpr int32_t RaxiSampleTime = 1678;
constexpr int32_t RaxiDataEven = 1686;
constexpr int32_t RaxiSyncEn = 1688;
constexpr int32_t RaxiAngleEn = 1800;
constexpr int32_t RaxiAngleAv = 1801;
constexpr int32_t RaxiPosOff = 1817;
constexpr int32_t RaxiBatAvg = 1834;
constexpr int32_t RaxiPosOffRp = 1835;
constexpr int32_t RaxiBatEnab = 1837;
constexpr int32_t ZephMode = 1904;
constexpr int32_t ZephSample = 1905;
constexpr int32_t VormdFreq = 12545;
constexpr int32_t VormdAmpl = 12546;
constexpr int32_t VormdCap = 12547;
constexpr int32_t VormdInduct = 12548;
constexpr int32_t VormdCloseT = 12583;
constexpr int32_t VormdPhaseT = 12584;
constexpr int32_t ExposureExp = 12840;  // exposure = 2^value x 5
constexpr int32_t RampLimit1 = 12887;
constexpr int32_t RampLimit2 = 12888;
constexpr int32_t RampPoints = 12889;
constexpr int32_t RampSetting = 12890;
constexpr int32_t RampStart = 12891;
constexpr int32_t TuvoMode = 12933;  // one mode per accessory input group
constexpr int32_t SweepFreqReg = 16387;
constexpr int32_t SweepSteps = 16388;
constexpr int32_t SweepMeta = 16389;
constexpr int32_t SweepStartHz = 16390;
constexpr int32_t SweepStopHz = 16391;
constexpr int32_t ExposureTime = 16709;  // always holds the same value as TdcExp
constexpr int32_t AreaXMin = 16711;      // first and second X limit
constexpr int32_t AreaXMax = 16712;
constexpr int32_t AreaYMin = 16713;
constexpr int32_t AreaYMax = 16714;
constexpr int32_t AreaPixels = 16715;  // points per line
constexpr int32_t AreaLines = 16716;
constexpr int32_t AreaStart = 16720;     // a non-zero SET publishes the scan geometry
constexpr int32_t ImageSizeExp = 16749;  // square images of 128 x 2^value pixels
constexpr int32_t GeomLines = 20504;     // two values each
constexpr int32_t GeomPixels = 20505;
constexpr int32_t GeomSetting = 20506;
constexpr int32_t GeomPublish = 20507;

// ---- Set points
constexpr int32_t ZSetpoint = 99;
constexpr int32_t ZSetpoint2 = 145;
constexpr int32_t ZCentre1 = 164;  // a change moves Z out to the middle of the Z range
constexpr int32_t ZCentre2 = 165;
constexpr int32_t ZSetpoint2Companion = 172;
constexpr int32_t ZSetpoint2Disp = 173;
constexpr int32_t LkinSetpoint = 232;
constexpr int32_t FreqSetpoint = 236;
constexpr int32_t LkinSetpointDisp = 244;
constexpr int32_t FreqSetpointDisp = 245;
constexpr int32_t GenSetpointReg = 452;
constexpr int32_t ZSetpointAlt = 530;
constexpr int32_t ZSetpointAltDisp = 531;
constexpr int32_t ZSetpointAltCompanion = 545;
constexpr int32_t SpecSetpoint = 603;
constexpr int32_t SpecSetpointDisp = 606;
constexpr int32_t SpecSetpointUnit = 607;
constexpr int32_t StepStartRegX = 727;
constexpr int32_t StepStartRegY = 728;
constexpr int32_t StepPosReg = 740;
constexpr int32_t ZSetpointUnit = 4177;
constexpr int32_t LkinSetpointUnit = 4178;
constexpr int32_t FreqSetpointUnit = 4179;
constexpr int32_t ZSetpointPhys = 4181;
constexpr int32_t ZSetpointOffset = 4182;
constexpr int32_t GenSetpointUnit = 4309;
constexpr int32_t SpecSetpointPhys = 5379;
constexpr int32_t SpecSetpointOffset = 5380;
constexpr int32_t StepPos = 5642;

// ---- Per-channel ranges
constexpr int32_t DataChannelFirst = 0xF00;  // data channel n at DataChannelFirst + n
constexpr int32_t DataChannelLast = 0xF62;
constexpr int32_t DataChannels = DataChannelLast - DataChannelFirst + 1;
constexpr int32_t dataChannel(int n) {
    return DataChannelFirst + n;
}

}  // namespace Param
