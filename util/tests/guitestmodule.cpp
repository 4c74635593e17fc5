// Compiled into each test program that guitest_module() names, with that program's
// folder, so that the one kit archive serves every module.
#include "util/tests/guitest.h"

#ifndef GUITEST_SCREENSHOT_DIR
#error "GUITEST_SCREENSHOT_DIR is set by guitest_module() in CMake"
#endif

QString guitest::screenshotDir() {
    return QStringLiteral(GUITEST_SCREENSHOT_DIR);
}
