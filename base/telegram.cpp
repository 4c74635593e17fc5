/*
 * Fills telegrams the caller owns, in place: ucBuild stores the data words, then leaves the header
 * to csMakeHeader.
 */
#include "base/telegram.h"

UcTelegram* csMakeHeader(UcTelegram* t, int32_t opCode, int32_t len, int32_t addr, int32_t index,
                         int32_t cno) {
    t->OpCode = opCode;
    t->Len = len;
    t->Addr = addr;
    t->Index = index;
    t->CNo = cno;
    return t;
}

UcTelegram* ucBuild(UcTelegram* t, int32_t opCode, int32_t addr, int32_t index, int32_t cno,
                    std::initializer_list<int32_t> data) {
    int n = 0;
    for (int32_t word : data) {
        if (n == UC_MAX_DATA_WORDS) break;
        t->Data[n++] = word;
    }
    // Three words stored give Len 16 + 4 * 3 = 28.
    return csMakeHeader(t, opCode, ucLenFor(n), addr, index, cno);
}
