// Feeds arbitrary bytes as an alias file to a string manager that holds a few
// strings. Nothing may crash, and the table may hold only pairs taken from lines
// that carry "->": one per such line at most, none with an empty or repeated
// source, and no part holding a line break.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/trace.h"
#include "client/panels/vstring.h"

namespace {

// One scratch file for the whole run, removed when the fuzzer exits.
std::string scratchFile() {
    static std::string file = [] {
        char pattern[] = "/tmp/fuzz_aliasfile.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        static std::string folder;
        folder = pattern;
        std::atexit([] {
            std::remove((folder + "/aliases.txt").c_str());
            std::remove(folder.c_str());
        });
        return folder + "/aliases.txt";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        traceSetFlags(TRACE_NO_ERRORS);  // every skipped line is traced
        return true;
    }();
    (void)once;
    const std::string path = scratchFile();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }

    VStringManager m;
    VString* a = m.constructStaticVString("Ch1 and Ch10", "A");
    VString* b = m.constructStaticVString("AB", "B");
    m.addAlias("Ch1", "Pump", "Inputs");
    m.setAliasFile(QString::fromStdString(path));

    QStringList sources, aliases;
    m.getAliases(sources, aliases);
    const QStringList groups = m.getGroupNames();
    if (sources.size() != aliases.size() || groups.size() != sources.size()) std::abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    int withArrow = 0;
    for (const QString& line : QString::fromLocal8Bit(bytes).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("->"))) ++withArrow;
    if (sources.size() > withArrow) std::abort();

    QSet<QString> seen;
    for (int i = 0; i < sources.size(); ++i) {
        if (sources[i].isEmpty() || seen.contains(sources[i]) || !groups[i].isEmpty()) std::abort();
        seen.insert(sources[i]);
        for (const QString& part : {sources[i], aliases[i]})
            if (part.contains(QLatin1Char('\n')) || part.contains(QLatin1String("->")) ||
                part != part.simplified())
                std::abort();
    }
    // The strings took the new table.
    if (sources.isEmpty() && (a->getText() != "Ch1 and Ch10" || b->getText() != "AB")) std::abort();
    return 0;
}
