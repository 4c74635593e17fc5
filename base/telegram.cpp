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
