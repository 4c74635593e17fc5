// Feeds arbitrary bytes to the firmware upload control's readers of the chosen file:
// the bitstream header walk and the loader file's bytes and product. Both are
// functions of the bytes alone; a header cut or lying about its lengths must read
// zeros past the end, never outside the data, and every text stays within its field.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/maintenance/firmwareupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const FirmwareUpdate::FileInfo bit = FirmwareUpdate::bitfileInfo(bytes);
    // A 16-bit length bounds every text; the version is date, comma, time.
    if (bit.product.size() > 0xFFFF || bit.version.size() > 2 * 0xFFFF + 1) std::abort();
    if (!bit.version.contains(QLatin1Char(','))) std::abort();
    if (bit.product.contains(QLatin1Char(';'))) std::abort();

    const QByteArray loader = FirmwareUpdate::loaderBytes(bytes);
    if (size > 2 ? loader != bytes : loader.size() > static_cast<int>(size) + 1) std::abort();
    const QString product = FirmwareUpdate::loaderProduct(loader);
    if (product.size() > 17) std::abort();
    return 0;
}
