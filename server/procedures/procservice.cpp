#include "server/procedures/procservice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/outputlimits.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/telsink.h"

namespace {

// Data bytes of a telegram, never more than its record can hold.
int dataBytes(const UcTelegram* t) {
    int bytes = t->Len - UC_MIN_LEN;
    return std::max(0, std::min(bytes, static_cast<int>(sizeof(t->Data))));
}

// The most a SET to the controller may carry after its header.
constexpr int MAX_CONTROLLER_DATA = UC_MAX_CONTROLLER_BYTES - UC_HEADER_BYTES;

// Splits an upload name into the folders it passes and the file name. False for a
// name that could reach outside the working folder: absolute, or with a ".."
// component, or one that names no file.
bool splitUploadName(const std::string& name, std::vector<std::string>* folders,
                     std::string* leaf) {
    if (name.empty() || name[0] == '/') return false;
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find('/', begin);
        if (end == std::string::npos) end = name.size();
        parts.push_back(name.substr(begin, end - begin));
        begin = end + 1;
    }
    *leaf = parts.back();
    parts.pop_back();
    if (leaf->empty() || *leaf == "." || *leaf == "..") return false;
    folders->clear();
    for (const std::string& p : parts) {
        if (p == "..") return false;
        if (p.empty() || p == ".") continue;
        folders->push_back(p);
    }
    return true;
}

// Opens the folder an upload lands in, below the working folder. Symbolic links
// are not followed, so a link inside the working folder cannot lead the upload
// out of it. -1 on failure.
int openUploadFolder(const std::vector<std::string>& folders) {
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& f : folders) {
        if (dir < 0) return -1;
        int next = openat(dir, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    return dir;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsFile

struct ProcCsFile::Upload {
    int folder = -1;  // the folder of the target
    int file = -1;    // the temporary file while it is written
    bool temporaryExists = false;
    int32_t size = 0;
    int32_t position = 0;
    std::string name;           // as the client sent it
    std::string leaf;           // the target's name inside folder
    std::string temporaryName;  // leaf + ".tmp"

    ~Upload() {
        if (file >= 0) close(file);
        if (temporaryExists) unlinkat(folder, temporaryName.c_str(), 0);
        if (folder >= 0) close(folder);
    }
};

std::unique_ptr<ProcCsFile::Upload> ProcCsFile::_singleton;

bool ProcCsFile::uploadOpen() {
    return _singleton != nullptr;
}

void ProcCsFile::sendAck(const UcTelegram* telegram, int client, int value) {
    int32_t v = value;
    telSink()->sendAck(&client, 1, telegram->Addr, telegram->Index, telegram->CNo,
                       value < 0 ? FAILURE_REASON : UC_REASON_OK, &v, 1);
}

void ProcCsFile::quit() {
    _singleton.reset();
    finish();
}

void ProcCsFile::fail(const UcTelegram* telegram, int client, int code) {
    sendAck(telegram, client, code);
    quit();
}

void ProcCsFile::processCsTelegram(const UcTelegram* telegram, int client) {
    finish();  // the upload's state outlives the procedure
    if (telegram->OpCode != UC_SET) return refuse(telegram, "unexpected opcode");
    switch (telegram->Addr) {
        case FT_START:
            return start(telegram, client);
        case FT_DATA:
            return data(telegram, client);
        case FT_FINISH:
            return finishUpload(telegram, client);
        default:
            return refuse(telegram, "not a file transfer parameter");
    }
}

void ProcCsFile::start(const UcTelegram* telegram, int client) {
    if (_singleton) {
        traceError(false, "FtStart while the upload of %s is open", _singleton->name.c_str());
        return fail(telegram, client, FT_ALREADY_OPEN);
    }
    // The name follows the size word and must end inside the telegram.
    const int nameBytes = dataBytes(telegram) - 4;
    const char* text = reinterpret_cast<const char*>(telegram->Data) + 4;
    const void* end =
        nameBytes > 0 ? std::memchr(text, 0, static_cast<size_t>(nameBytes)) : nullptr;
    if (traceError(end != nullptr, "FtStart: file name without its terminating zero")) {
        return fail(telegram, client, FT_CANT_CREATE);
    }
    auto upload = std::make_unique<Upload>();
    // The name comes in Latin-1 and the file system names files in UTF-8: a
    // letter above 0x7F lands as the letter the client's user chose.
    for (const char* c = text; c != end; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x80) {
            upload->name += *c;
        } else {
            upload->name += static_cast<char>(0xC0 | b >> 6);
            upload->name += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    std::vector<std::string> folders;
    if (traceError(splitUploadName(upload->name, &folders, &upload->leaf),
                   "FtStart: refused file name '%s', it leaves the working folder",
                   upload->name.c_str())) {
        return fail(telegram, client, FT_CANT_CREATE);
    }
    upload->temporaryName = upload->leaf + ".tmp";
    upload->folder = openUploadFolder(folders);
    if (upload->folder >= 0) {
        upload->file = openat(upload->folder, upload->temporaryName.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (traceError(upload->file >= 0, "FtStart: can't create %s.tmp: %s", upload->name.c_str(),
                   std::strerror(errno))) {
        return fail(telegram, client, FT_CANT_CREATE);
    }
    upload->temporaryExists = true;
    upload->size = telegram->Data[0];
    _singleton = std::move(upload);
    sendAck(telegram, client, 0);
}

void ProcCsFile::data(const UcTelegram* telegram, int client) {
    if (!_singleton || _singleton->file < 0) return fail(telegram, client, FT_NOT_OPEN);
    Upload& u = *_singleton;
    const int64_t room = static_cast<int64_t>(u.size) - u.position;
    const int n = static_cast<int>(std::min<int64_t>(dataBytes(telegram), room));
    if (n <= 0) return fail(telegram, client, FT_NOT_OPEN);
    u.position += n;
    const char* bytes = reinterpret_cast<const char*>(telegram->Data);
    for (int done = 0; done < n;) {
        ssize_t w = write(u.file, bytes + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (traceError(w > 0, "FtData: writing %s.tmp failed: %s", u.name.c_str(),
                       std::strerror(errno))) {
            return fail(telegram, client, FT_WRITE_FAILED);
        }
        done += static_cast<int>(w);
    }
    sendAck(telegram, client, u.position);
}

void ProcCsFile::finishUpload(const UcTelegram* telegram, int client) {
    if (!_singleton || _singleton->file < 0) return fail(telegram, client, FT_NOT_OPEN);
    Upload& u = *_singleton;
    const bool closed = close(u.file) == 0;
    const int closeError = errno;
    u.file = -1;
    if (traceError(closed, "FtFinish: writing %s.tmp failed: %s", u.name.c_str(),
                   std::strerror(closeError))) {
        return fail(telegram, client, FT_WRITE_FAILED);
    }
    if (u.position != u.size) return fail(telegram, client, FT_NOT_OPEN);
    // One rename over the target: a failure leaves the old file as it was.
    const bool renamed = renameat(u.folder, u.temporaryName.c_str(), u.folder, u.leaf.c_str()) == 0;
    const int renameError = errno;
    if (traceError(renamed, "FtFinish: can't replace %s: %s", u.name.c_str(),
                   std::strerror(renameError))) {
        return fail(telegram, client, FT_CANT_REPLACE);
    }
    u.temporaryExists = false;
    sendAck(telegram, client, u.position);
    quit();
}

// ---------------------------------------------------------------------------
// ProcCsFirmware

namespace {
bool _flashError = false;
int32_t sNumFirmwareTelegrams = 0;
}  // namespace

bool ProcCsFirmware::flashError() {
    return _flashError;
}
int32_t ProcCsFirmware::acknowledgedBlocks() {
    return sNumFirmwareTelegrams;
}

void ProcCsFirmware::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    const int index = telegram->Index;
    if (telegram->Addr == FIRM_START) {
        finish();
        const int32_t value = telegram->Data[0];
        store(FIRM_START, value, index, BothSides);
        sendForced(FIRM_START, index, BothSides);
        if (value != 0) {
            _flashError = false;
            sNumFirmwareTelegrams = 0;
        }
        return;
    }
    const int bytes = std::min(dataBytes(telegram), MAX_CONTROLLER_DATA);
    telSink()->controllerSet(telegram->Addr, index, number(), bytes, telegram->Data);
    // The controller's ACK finishes us.
}

void ProcCsFirmware::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->OpCode == UC_ACK, "Procedure %d: unexpected reply", number())) return;
    switch (telegram->Addr) {
        case Param::FirmUpdDsp:
        case Param::FirmUpdFpga:
        case Param::FirmUpdBlock3:
        case Param::FirmUpdBlock4:
        case Param::LongWait:
        case Param::FirmUpdBlock5:
            break;
        default:
            return refuse(telegram, "not a firmware block");
    }
    const int32_t reason = telegram->Data[0];
    int32_t status;
    if (reason == 4) {
        traceError(false, "Flash error, verify missed");
        status = -2;
        _flashError = true;
    } else if (reason == 5) {
        traceError(false, "Flash error, wrong Firmware file");
        status = -3;
        _flashError = true;
    } else if (reason != 0 || _flashError) {
        traceError(false, "Flash Error");
        status = -1;
        _flashError = true;
    } else {
        ++sNumFirmwareTelegrams;
        status = static_cast<int32_t>((static_cast<uint32_t>(sNumFirmwareTelegrams) << 16) |
                                      (static_cast<uint32_t>(telegram->Index) & 0xFFFFu));
    }
    storeAndSend(FIRM_STATUS, status, 0, CsSide);
    // Under the block's own index: an uploader sends its next block only on the
    // answer to the one in flight, which tells a late or repeated answer apart.
    storeAndSend(telegram->Addr, reason, telegram->Index < 0 ? 0 : telegram->Index, CsSide);
}

// ---------------------------------------------------------------------------
// ProcCsMiniFlash

int ProcCsMiniFlash::_blocksInFlight = 0;

ProcCsMiniFlash::~ProcCsMiniFlash() {
    // A run that ends before the ACK leaves no block under way for the next one.
    if (_forwarded) blockAnswered();
}

void ProcCsMiniFlash::blockAnswered() {
    _forwarded = false;
    --_blocksInFlight;
}

void ProcCsMiniFlash::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_SET || telegram->Addr != MINI_FLASH) {
        return refuse(telegram, "not a mini-flash block");
    }
    _client = client;
    // Word 0 the block length, word 1 the target, then the block. The length is
    // checked in 64 bits: a huge one must not wrap round into "fits".
    const int64_t length = telegram->Data[0];
    const int64_t room = std::min(dataBytes(telegram), MAX_CONTROLLER_DATA + 8) - 8;
    if (traceError(length > 0 && length <= room,
                   "MiniFlash: block of %lld bytes does not fit its telegram",
                   static_cast<long long>(length))) {
        finish();
        return;
    }
    _forwarded = true;
    ++_blocksInFlight;
    telSink()->controllerSet(telegram->Data[1], 0, number(), static_cast<int>(length),
                             &telegram->Data[2]);
    // The controller's ACK finishes us.
}

void ProcCsMiniFlash::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (telegram->OpCode == UC_ACK && _forwarded) {
        blockAnswered();
        const int32_t status = telegram->Data[0] == UC_REASON_OK ? BLOCK_DONE : BLOCK_FAILED;
        store(MINI_FLASH, status, 0, BothSides);
        sendForced(MINI_FLASH, 0, BothSides);
        return;
    }
    if (!flashing()) return;
    if (telegram->OpCode == UC_TELL && telegram->Addr == FIRM_STATUS) {
        store(MINI_FLASH, telegram->Data[0], 0, BothSides);
        sendForced(MINI_FLASH, 0, BothSides);
    } else {
        refuse(telegram, "not a flash status report");
    }
}

// ---------------------------------------------------------------------------
// ProcCsDebug

namespace {

struct DbgAddress {
    int32_t address;
    int32_t arguments;  // values before the command index
};
const DbgAddress dbgAddresses[] = {
    {Param::FpgaAccess, 9}, {Param::LomviDebug1, 9}, {Param::LomviDebug2, 9},
    {Param::CpldAccess, 2}, {Param::CpldDaAcc, 2},   {Param::GenericTel, 3},
    {Param::Fpga2Param, 2}, {Param::Fpga2Cmd, 1},    {-1, -1},
};

}  // namespace

int ProcCsDebug::argumentCount(int address) {
    const DbgAddress* d = dbgAddresses;
    while (d->address >= 0 && d->address != address) ++d;
    return d->arguments;
}

void ProcCsDebug::processCsTelegram(const UcTelegram* telegram, int client) {
    // A read waiting for the controller takes no second command: it would ask again
    // under the same number, and the late answer would find no procedure.
    if (_client != -1) return refuse(telegram, "second client telegram");
    const int addr = telegram->Addr;
    const int e = argumentCount(addr);
    if (e < 0) return refuse(telegram, "not a debug parameter");
    if (telegram->OpCode != UC_SET) return refuse(telegram, "unexpected opcode");
    finish();
    const int k = telegram->Index;
    if (k < e) {
        store(addr, telegram->Data[0], k, CsSide);
        return;
    }
    if ((addr == Param::LomviDebug1 || addr == Param::LomviDebug2) && k > e + 2) {
        unfinish();
        ProcCsSet::processCsTelegram(telegram, client);
        return;
    }
    _client = client;
    switch (addr) {
        case Param::GenericTel: {
            const int32_t a = val(Param::GenericTel, 0);
            const int32_t i = val(Param::GenericTel, 1);
            int32_t w = val(Param::GenericTel, 2);
            if (_ucImage && _ucImage->getElement(a)) {
                store(a, w, i, BothSides);
                sendForced(a, i, BothSides);
            } else {
                telSink()->controllerSet(a, i, 0, 4, &w);
            }
            for (int j = 0; j < k; ++j) sendForced(Param::GenericTel, j, CsSide);
            break;
        }
        case Param::FpgaAccess:
        case Param::LomviDebug1:
        case Param::LomviDebug2:
            for (int j : {4, 5, 6}) sendForced(addr, j, BothSides);
            if (k == e) {
                sendForced(addr, 8, BothSides);
            } else if (k == e + 1) {
                sendForced(addr, 7, BothSides);
            } else if (k == e + 2) {
                telSink()->controllerGet(addr, 9, number());
                unfinish();  // the controller's ACK finishes us
            }
            break;
        case Param::Fpga2Param:
            sendForced(addr, 0, BothSides);
            if (k == e) {
                sendForced(addr, 1, BothSides);
            } else if (k == e + 1) {
                telSink()->controllerGet(addr, 4, number());
                unfinish();
            }
            break;
        default:  // 4, 5, 8
            for (int j = 0; j < k; ++j) sendForced(addr, j, BothSides);
            break;
    }
    // The command index reads 0 again.
    storeAndSend(addr, 0, k, CsSide);
}

void ProcCsDebug::processUcTelegram(const UcTelegram* telegram) {
    finish();
    const int addr = telegram->Addr;
    const bool read = telegram->OpCode == UC_ACK && ucDataWords(telegram) >= 2;
    if (read &&
        (addr == Param::FpgaAccess || addr == Param::LomviDebug1 || addr == Param::LomviDebug2) &&
        telegram->Index == 9) {
        storeAndSend(addr, telegram->Data[1], 7, CsSide);
        storeAndSend(addr, telegram->Data[1], 1, CsSide);
    } else if (read && addr == Param::Fpga2Param && telegram->Index == 4) {
        storeAndSend(addr, telegram->Data[1], 1, CsSide);
    } else {
        traceError(false, "Procedure %d: unexpected reply", number());
    }
}

// ---------------------------------------------------------------------------
// ProcCsIcInit

void ProcCsIcInit::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int index = telegram->Index;
    const int32_t value = telegram->Data[0];
    storeAndSend(telegram->Addr, value, index, CsSide);
    if (value == 0) return;
    FILE* file = std::fopen("ichaus.ini", "r");
    if (!file) return;
    int a = 0;
    int w = 0;
    while (std::fscanf(file, " %i %i ", &a, &w) == 2) {
        traceTrace("writing ic haus adr: %d, value %d", a, w);
        store(IC_ADDRESS, a, index, BothSides);
        sendForced(IC_ADDRESS, index, BothSides);
        store(IC_WRITE, w, index, BothSides);
        sendForced(IC_WRITE, index, BothSides);
    }
    std::fclose(file);
}

// ---------------------------------------------------------------------------
// ProcCsTemp

void ProcCsTemp::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_SET || telegram->Addr != PIEZO_TEMP || telegram->Index != 0) {
        return refuse(telegram, "not the piezo temperature");
    }
    _client = client;
    finish();
    storeAndSend(PIEZO_TEMP, telegram->Data[0], 0, BothSides);
    OutputLimits(*this).changePiezoTransferFct();
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsFile(int procNo, int seqIndex) {
    return makeAt0<ProcCsFile>(procNo, seqIndex);
}
Procedure* mpCsFirmware(int procNo, int seqIndex) {
    return makeAt0<ProcCsFirmware>(procNo, seqIndex);
}
Procedure* mpCsMflash(int procNo, int seqIndex) {
    return makeAt0<ProcCsMiniFlash>(procNo, seqIndex);
}
Procedure* mpCsDebug(int procNo, int seqIndex) {
    return makeAt0<ProcCsDebug>(procNo, seqIndex);
}
Procedure* mpCsIcInit(int procNo, int seqIndex) {
    return makeAt0<ProcCsIcInit>(procNo, seqIndex);
}
Procedure* mpCsTemp(int procNo, int seqIndex) {
    return makeAt0<ProcCsTemp>(procNo, seqIndex);
}
