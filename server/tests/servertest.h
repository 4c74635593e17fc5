#pragma once
// The product specification fixture of the end-to-end server tests: the core image
// on a port of the test's choosing; and the telegram match their waits share.

#include <string>

#include "base/telegram.h"

namespace servertest {

// A product specification on the core image: one controller variant, the client
// port given, the boot entries (children of "Boot") given, none by default.
// caption and code may be changed to spoil it.
std::string productSpecText(int port, const std::string& caption = "E2E instrument",
                            const std::string& code = "0x40000000",
                            const std::string& bootEntries = "");

// Matches the ACK of addr that carries the pairing number cno.
inline auto ackOf(int addr, int cno) {
    return [addr, cno](const UcTelegram& t) {
        return t.OpCode == UC_ACK && t.Addr == addr && t.CNo == cno;
    };
}

}  // namespace servertest
