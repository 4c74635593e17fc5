// Feeds arbitrary bytes to the colour lookup table reader of the frame image.
// Whatever the contents, the reader must either refuse them or give a table of
// 1 to 2000 opaque colours (256 for the binary layouts), never crash or hang.

#include <QColor>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/views/waterfall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<QColor> colors = {QColor(1, 2, 3)};
    const bool ok = Waterfall::parseColorTable(reinterpret_cast<const char*>(data), size, &colors);
    if (!ok) {
        if (colors.size() != 1 || colors[0] != QColor(1, 2, 3)) std::abort();
        return 0;
    }
    if (colors.empty() || colors.size() > size_t(Waterfall::kMaxTableColors)) std::abort();
    if ((size == 768 || size == 800) && colors.size() != 256) std::abort();
    for (const QColor& c : colors)
        if (!c.isValid() || c.alpha() != 255) std::abort();
    return 0;
}
