// Converts arbitrary bytes as a sync-writer log: the first byte picks the
// output form (binary events, integers, or text with some digits), the rest is
// the log. No input may crash, hang or read outside its buffers.
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdint>

#include "display/recording/discwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/log");
    const QString out = dir.path() + QStringLiteral("/out");
    const int fd = ::open(log.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    if (size > 1 && ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        ::close(fd);
        return 0;
    }
    const int precision = data[0] % 12 - 2;
    const int columns = data[0] / 12 % 5 + 1;
    CopyThread copy(fd, log, out, columns, precision, true);
    copy.run();
    return 0;
}
