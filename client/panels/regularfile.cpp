/*
 * Opens the path first and then checks the opened descriptor, so the check and the read concern
 * the same file. The bytes are gathered in steps of up to 64 KiB until end of file; an empty file
 * therefore gives Read with no bytes.
 */
#include "client/panels/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

RegularFile readRegularFile(const QString& path, QByteArray* bytes) {
    bytes->clear();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) return RegularFile::Missing;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RegularFile::Missing;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return RegularFile::NotRegular;
    }
    char buffer[65536];
    for (;;) {
        // A read interrupted by a signal (EINTR) is repeated; any other error drops the part
        // already gathered.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes->append(buffer, static_cast<int>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            bytes->clear();
            return RegularFile::Missing;
        }
    }
    ::close(fd);
    return RegularFile::Read;
}
