/*
 * Rewrites a PDF in memory with one scan and one copy. Parser finds where values end in the
 * original bytes; fill uses it to list the top-level objects in file order and then checks the
 * last cross-reference section and its trailer. New field values and the form mark become Edit
 * records against original offsets, which are sorted and merged in while the bytes before the last
 * table are copied. That copy also notes each object's new offset, from which the new table is
 * written. A refusal returns before any output is built.
 */
#include "client/maintenance/testsheet.h"

#include <QVector>
#include <algorithm>
#include <cstring>
#include <map>

namespace testsheet {
namespace {

// Deeper nesting than any form needs; a bound keeps hostile files off the stack.
constexpr int kMaxDepth = 64;
// The implementation limit of object numbers readers keep to.
constexpr long kMaxObjects = 8388607;

// A half-open range of offsets into the original file, not into the result.
struct Span {
    int start = 0;
    int end = 0;  // one past the last byte
};

struct Entry {
    QByteArray key;  // without the slash, as written
    Span value;
};

// An indirect object as the scan found it. Its offsets and the spans of its entries refer to the
// original bytes, so they stay valid while edits are collected.
struct Object {
    long number = 0;
    long generation = 0;
    int header = 0;          // offset of the object number
    int end = 0;             // one past its last byte
    Span value;              // the object's value
    QVector<Entry> entries;  // the value's entries when it is a dictionary
};

// Replaces the original bytes from start up to end with text; start equal to end makes it a pure
// insertion.
struct Edit {
    int start;
    int end;
    QByteArray text;
};

bool isSpace(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// strchr also finds the terminating zero of its string, so without the second test a zero byte
// would count as a delimiter as well as white space.
bool isDelimiter(char c) {
    return std::strchr("()<>[]{}/%", c) != nullptr && c != 0;
}

bool isRegular(char c) {
    return !isSpace(c) && !isDelimiter(c);
}

// A view of the bytes that neither owns nor copies them, so the array must outlive the parser
// unchanged. Methods take an offset and return the offset just past what they read; those that can
// fail return -1.
class Parser {
public:
    explicit Parser(const QByteArray& bytes) : d(bytes.constData()), n(bytes.size()) {}

    // A comment runs to its line end and counts as white space, so the "%PDF" line and "%%EOF"
    // never reach the scan in fill. The result is n when nothing else follows.
    int skipSpace(int p) const {
        while (p < n) {
            if (isSpace(d[p])) {
                ++p;
            } else if (d[p] == '%') {
                while (p < n && d[p] != '\n' && d[p] != '\r') ++p;
            } else {
                break;
            }
        }
        return p;
    }

    // The end of the regular characters from p.
    int tokenEnd(int p) const {
        while (p < n && isRegular(d[p])) ++p;
        return p;
    }

    // The last test demands a whole token: "xref" does not match at the start of "xrefs".
    bool tokenIs(int p, const char* word) const {
        const int len = static_cast<int>(std::strlen(word));
        return p + len <= n && std::memcmp(d + p, word, len) == 0 && tokenEnd(p) == p + len;
    }

    // A whole token of decimal digits at p; its end, or -1.
    int unsignedEnd(int p, long* value) const {
        // The cap of ten digits bounds v at 9999999999. On failure *value is left untouched, so
        // callers keep the default they set.
        const int e = tokenEnd(p);
        if (e == p || e - p > 10) return -1;
        long v = 0;
        for (int i = p; i < e; ++i) {
            if (d[i] < '0' || d[i] > '9') return -1;
            v = v * 10 + (d[i] - '0');
        }
        if (value) *value = v;
        return e;
    }

    // One value from p (white space before it skipped); "n g R" counts as one. The
    // end, or -1 when the bytes hold no whole value.
    int value(int p, int depth, QVector<Entry>* entries = nullptr) const {
        // Each array or dictionary level adds one to depth: values at depth 64 are still read, one
        // at depth 65 makes the whole outer value fail.
        if (depth > kMaxDepth) return -1;
        p = skipSpace(p);
        if (p >= n) return -1;
        switch (d[p]) {
            case '(':
                return literalEnd(p);
            case '<':
                // Only "<<" opens a dictionary; a single "<" starts a hex string, which ends at
                // the next ">" whatever stands between.
                if (p + 1 < n && d[p + 1] == '<') return dictionary(p, depth, entries);
                {
                    const char* close = static_cast<const char*>(std::memchr(d + p, '>', n - p));
                    return close ? static_cast<int>(close - d) + 1 : -1;
                }
            case '[':
                // Elements are read as whole values, so "[2 0 R 3 0 R]" is two elements. Each
                // successful call moves p forward, which ends the loop at "]" or at the end of the
                // bytes.
                ++p;
                for (;;) {
                    p = skipSpace(p);
                    if (p >= n) return -1;
                    if (d[p] == ']') return p + 1;
                    p = value(p, depth + 1);
                    if (p < 0) return -1;
                }
            case '/':
                // A slash alone is a complete, empty name.
                return tokenEnd(p + 1);
            default:
                break;
        }
        // A stray closing delimiter such as ")" or ">" is no value; this is also how a key without
        // a value, as in "/V >>", makes its dictionary fail.
        if (!isRegular(d[p])) return -1;
        const int e = tokenEnd(p);
        // A reference: two unsigned numbers and R.
        if (unsignedEnd(p, nullptr) == e) {
            const int g = skipSpace(e);
            const int ge = g < n ? unsignedEnd(g, nullptr) : -1;
            if (ge > 0) {
                const int r = skipSpace(ge);
                if (r < n && tokenIs(r, "R")) return r + 1;
            }
        }
        // Without a following R only the first token is taken, so "[0 0 612 792]" gives four
        // numbers and not a broken reference. Words such as true and null end here too.
        return e;
    }

    // Starts on the opening parenthesis, which raises level to 1. A backslash hides the byte after
    // it, and unescaped pairs may nest: in "(a\)b(c))" the level goes 1, 2, 1, 0 and the last byte
    // closes the string.
    int literalEnd(int p) const {
        int level = 0;
        for (; p < n; ++p) {
            if (d[p] == '\\') {
                ++p;
            } else if (d[p] == '(') {
                ++level;
            } else if (d[p] == ')') {
                if (--level == 0) return p + 1;
            }
        }
        return -1;
    }

    // Starts on "<<". Only this level's pairs go into entries, since nested values are read
    // without a list; entries read before a failure stay in it, so a caller must check the result
    // first.
    int dictionary(int p, int depth, QVector<Entry>* entries) const {
        p += 2;
        for (;;) {
            p = skipSpace(p);
            if (p + 1 < n && d[p] == '>' && d[p + 1] == '>') return p + 2;
            if (p >= n || d[p] != '/') return -1;
            const int keyEnd = tokenEnd(p + 1);
            const QByteArray key(d + p + 1, keyEnd - p - 1);
            const int start = skipSpace(keyEnd);
            const int end = value(start, depth + 1);
            if (end < 0) return -1;
            if (entries) entries->push_back({key, {start, end}});
            p = end;
        }
    }

    const char* d;
    int n;
};

// The first of duplicate keys wins, and keys are compared as written, without decoding #xx. The
// pointer goes into the vector and lasts only until that changes.
const Entry* findEntry(const QVector<Entry>& entries, const char* key) {
    for (const Entry& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

int lineOf(const QByteArray& bytes, int offset) {
    return 1 + static_cast<int>(std::count(
                   bytes.constData(), bytes.constData() + std::min(offset, bytes.size()), '\n'));
}

// A PDF string value (literal or hex) as the text it stands for; false for any
// other value.
bool decodeString(const QByteArray& raw, QString* text) {
    QByteArray bytes;
    if (raw.startsWith('(') && raw.endsWith(')') && raw.size() >= 2) {
        for (int i = 1; i < raw.size() - 1; ++i) {
            char c = raw[i];
            if (c != '\\') {
                bytes += c;
                continue;
            }
            // The last byte of raw is the closing parenthesis, so an escape must not read up to
            // it.
            if (++i >= raw.size() - 1) break;
            c = raw[i];
            switch (c) {
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'b':
                    bytes += '\b';
                    break;
                case 'f':
                    bytes += '\f';
                    break;
                case '\r':
                    // A backslash before a line end continues the string on the next line and adds
                    // nothing; CR LF counts as one line end.
                    if (i + 1 < raw.size() - 1 && raw[i + 1] == '\n') ++i;
                    break;
                case '\n':
                    break;
                default:
                    if (c >= '0' && c <= '7') {
                        // Takes one to three octal digits: "\1013" is 101 octal, the letter A,
                        // followed by the digit 3.
                        int v = 0;
                        for (int k = 0;
                             k < 3 && i < raw.size() - 1 && raw[i] >= '0' && raw[i] <= '7';
                             ++k, ++i)
                            v = v * 8 + (raw[i] - '0');
                        // The digit loop stops one past its last digit, and the outer loop steps
                        // on once more.
                        --i;
                        bytes += static_cast<char>(v & 0xFF);
                    } else {
                        // For other characters only the backslash is dropped, which turns "\("
                        // into "(".
                        bytes += c;
                    }
            }
        }
    } else if (raw.startsWith('<') && raw.endsWith('>') && !raw.startsWith("<<")) {
        QByteArray digits;
        for (int i = 1; i < raw.size() - 1; ++i)
            if (!isSpace(raw[i])) digits += raw[i];
        // A missing last digit counts as 0, so <414> is the bytes 41 40.
        if (digits.size() % 2) digits += '0';
        bytes = QByteArray::fromHex(digits);
    } else {
        return false;
    }
    // The casts matter where char is signed: there FE would be negative and never match.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        QString t;
        // Bytes are taken in big-endian pairs after the byte-order mark; a single byte left over
        // is ignored.
        for (int i = 2; i + 1 < bytes.size(); i += 2)
            t += QChar(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                             static_cast<unsigned char>(bytes[i + 1])));
        *text = t;
    } else {
        *text = QString::fromLatin1(bytes);
    }
    return true;
}

}  // namespace

QByteArray pdfString(const QString& text) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    QByteArray out;
    if (!ascii) {
        // Five characters for "<FEFF", one for ">" and four for each UTF-16 unit.
        out.reserve(6 + 4 * text.size());
        out += "<FEFF";
        // The extra bit adds a leading 1 that mid drops again, which keeps the zeros: U+00DC gives
        // 100dc and then 00DC. The loop runs over UTF-16 units, so a character beyond U+FFFF comes
        // out as its surrogate pair.
        for (QChar c : text) out += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
        out += '>';
        return out;
    }
    out.reserve(text.size() + 2);
    out += '(';
    for (QChar qc : text) {
        // Lossless, as only ASCII text gets this far.
        const char c = static_cast<char>(qc.unicode());
        switch (c) {
            case '(':
            case ')':
            case '\\':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Three digits are always written so that a digit following in the text cannot
                // join the escape: byte 1 with the 0x200 bit is 1001 octal, which leaves "\001".
                if (c < 0x20 || c == 0x7F)
                    out += '\\' + QByteArray::number(c | 0x200, 8).mid(1);
                else
                    out += c;
        }
    }
    out += ')';
    return out;
}

QByteArray pdfName(const QString& text) {
    QByteArray out("/");
    for (char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // The "#" is escaped because it starts an escape itself; space, "/" and parentheses would
        // end the name. A space becomes 120 hex with the extra bit and so "#20".
        if (u > 0x20 && u < 0x7F && isRegular(c) && c != '#')
            out += c;
        else
            out += '#' + QByteArray::number(u | 0x100, 16).mid(1).toUpper();
    }
    return out;
}

FillResult fill(const QByteArray& pdf, const QString& fileName,
                const QMap<QString, QString>& texts) {
    FillResult result;
    const auto refuse = [&](int offset, const QString& reason) {
        result.refused = true;
        result.document.clear();
        result.problems.push_back({fileName, offset < 0 ? 0 : lineOf(pdf, offset), reason});
        return result;
    };

    Parser ps(pdf);
    const char* d = pdf.constData();
    const int n = pdf.size();
    // Kept in file order, so headers ascend; the merge of edits below depends on it.
    std::vector<Object> objects;
    int startXref = -1;
    int startXrefAt = -1;
    int firstXrefKeyword = -1;

    // One pass over the file's top level: objects (streams skipped by their length),
    // cross-reference sections with their trailers, and the last startxref.
    for (int p = ps.skipSpace(0); p < n; p = ps.skipSpace(p)) {
        long number = 0;
        long generation = 0;
        const int ne = ps.unsignedEnd(p, &number);
        if (ne > 0) {
            const int g = ps.skipSpace(ne);
            const int ge = g < n ? ps.unsignedEnd(g, &generation) : -1;
            const int o = ge > 0 ? ps.skipSpace(ge) : n;
            if (ge > 0 && o < n && ps.tokenIs(o, "obj")) {
                // The new table has a 20-byte entry for each number up to the highest one, so this
                // bound also keeps it under 168 MB.
                if (number > kMaxObjects)
                    return refuse(p, QStringLiteral("object number too large"));
                Object obj;
                obj.number = number;
                obj.generation = generation;
                obj.header = p;
                obj.value.start = ps.skipSpace(o + 3);
                obj.value.end = ps.value(obj.value.start, 0, &obj.entries);
                if (obj.value.end < 0)
                    return refuse(p, QStringLiteral("object %1 is not complete").arg(number));
                if (!(obj.value.start + 1 < n && d[obj.value.start] == '<' &&
                      d[obj.value.start + 1] == '<'))
                    obj.entries.clear();
                p = ps.skipSpace(obj.value.end);
                if (ps.tokenIs(p, "stream")) {
                    int data = p + 6;
                    // The data starts after the line end that follows the keyword, whether CR LF
                    // or LF.
                    if (data < n && d[data] == '\r') ++data;
                    if (data < n && d[data] == '\n') ++data;
                    int after = -1;
                    long length = -1;
                    // /Length is used only when it is a plain number that fits in the file and
                    // leads to "endstream". For a reference such as "12 0 R" the number ends
                    // before the value does, so the search below decides.
                    if (const Entry* l = findEntry(obj.entries, "Length"))
                        if (ps.unsignedEnd(l->value.start, &length) == l->value.end &&
                            length <= n - data) {
                            const int e = ps.skipSpace(data + static_cast<int>(length));
                            if (ps.tokenIs(e, "endstream")) after = e;
                        }
                    if (after < 0) {
                        // Without a usable length the first "endstream" after the keyword ends the
                        // data.
                        const char* hit =
                            static_cast<const char*>(memmem(d + data, n - data, "endstream", 9));
                        if (!hit)
                            return refuse(
                                p, QStringLiteral("stream of object %1 has no end").arg(number));
                        after = static_cast<int>(hit - d);
                    }
                    p = ps.skipSpace(after + 9);
                }
                if (ps.tokenIs(p, "endobj")) p += 6;
                obj.end = p;
                objects.push_back(std::move(obj));
                continue;
            }
        }
        if (ps.tokenIs(p, "xref")) {
            // The table's entries are skipped by going straight to the trailer, so their numbers
            // are not scanned as tokens.
            if (firstXrefKeyword < 0) firstXrefKeyword = p;
            const char* t = static_cast<const char*>(memmem(d + p, n - p, "trailer", 7));
            p = t ? static_cast<int>(t - d) : p + 4;
            continue;
        }
        if (ps.tokenIs(p, "trailer")) {
            const int v = ps.skipSpace(p + 7);
            const int e = ps.value(v, 0);
            p = e > 0 ? e : p + 7;
            continue;
        }
        if (ps.tokenIs(p, "startxref")) {
            const int v = ps.skipSpace(p + 9);
            long at = -1;
            const int e = v < n ? ps.unsignedEnd(v, &at) : -1;
            // Each startxref overwrites the one before, so the last in the file counts. An offset
            // at or past the end becomes -1 and is refused below.
            startXrefAt = p;
            startXref = e > 0 && at < n ? static_cast<int>(at) : -1;
            p = e > 0 ? e : p + 9;
            continue;
        }
        // Anything else (a stray token or delimiter) is stepped over.
        const int e = ps.tokenEnd(p);
        // On a delimiter tokenEnd does not move, so one byte is skipped to make progress.
        p = e > p ? e : p + 1;
    }

    if (startXrefAt < 0) return refuse(-1, QStringLiteral("no startxref, not a PDF file"));
    if (startXref < 0 || !ps.tokenIs(ps.skipSpace(startXref), "xref"))
        return refuse(startXrefAt,
                      QStringLiteral("no classic cross-reference table (startxref does not lead "
                                     "to \"xref\")"));
    const int xrefStart = ps.skipSpace(startXref);
    const char* trailerHit =
        static_cast<const char*>(memmem(d + xrefStart, n - xrefStart, "trailer", 7));
    // Only the trailer of the last section is read; its entries are carried over into the new one.
    QVector<Entry> trailer;
    const int trailerValue = trailerHit ? ps.skipSpace(static_cast<int>(trailerHit - d) + 7) : n;
    if (!trailerHit || trailerValue + 1 >= n || d[trailerValue] != '<' ||
        ps.value(trailerValue, 0, &trailer) < 0)
        return refuse(xrefStart, QStringLiteral("cross-reference table without a trailer"));
    if (findEntry(trailer, "XRefStm"))
        return refuse(xrefStart,
                      QStringLiteral("cross-reference stream beside the table is not supported"));
    if (!findEntry(trailer, "Root"))
        return refuse(xrefStart, QStringLiteral("trailer without /Root"));
    // The copy stops at the last table, so an object behind it would be lost from the result.
    for (const Object& o : objects)
        if (o.end > xrefStart)
            return refuse(o.header,
                          QStringLiteral("object %1 reaches past the last cross-reference "
                                         "table")
                              .arg(o.number));

    std::vector<Edit> edits;
    for (const Object& o : objects) {
        // A /T that is a reference does not decode as a string, so its object is passed over.
        const Entry* t = findEntry(o.entries, "T");
        QString name;
        if (!t || !decodeString(pdf.mid(t->value.start, t->value.end - t->value.start), &name))
            continue;
        const auto text = texts.constFind(name);
        if (text == texts.constEnd()) continue;
        ++result.fieldsFilled;
        const QByteArray str = pdfString(*text);
        // An existing value is replaced in its span; otherwise the key is inserted right after the
        // title, so "/T (A)" becomes "/T (A) /V (x)".
        if (const Entry* v = findEntry(o.entries, "V"))
            edits.push_back({v->value.start, v->value.end, str});
        else
            edits.push_back({t->value.end, t->value.end, " /V " + str});
        if (const Entry* as = findEntry(o.entries, "AS"))
            edits.push_back({as->value.start, as->value.end, pdfName(*text)});
    }

    // The form asks viewers to draw the values: the catalog's /AcroForm dictionary,
    // held in place or as a reference, gains /NeedAppearances.
    for (const Object& o : objects) {
        const Entry* form = findEntry(o.entries, "AcroForm");
        if (!form) continue;
        Span dict = form->value;
        QVector<Entry> entries;
        // Anything but "<" is taken as a reference, of which only the object number is used. The
        // loop over the objects does not stop at a match, so the last dictionary with that number
        // wins.
        if (d[dict.start] != '<') {
            long ref = -1;
            if (ps.unsignedEnd(dict.start, &ref) < 0) continue;
            const Object* target = nullptr;
            for (const Object& x : objects)
                if (x.number == ref && !x.entries.isEmpty()) target = &x;
            if (!target) continue;
            dict = target->value;
            entries = target->entries;
        } else {
            // The catalog's own entries hold only its top level, so the nested form is parsed
            // again for its keys.
            ps.value(dict.start, 0, &entries);
        }
        if (!findEntry(entries, "NeedAppearances"))
            edits.push_back({dict.end - 2, dict.end - 2, "\n/NeedAppearances true"});
        result.marked = true;
        break;
    }

    // The copy runs forward once, so edits must come in order of their offsets, whatever the order
    // of /V, /AS and /T in an object.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });

    // The latest object of each number wins, as in an updated file.
    std::map<long, std::pair<long, int>> offsets;  // number -> generation, new offset
    QByteArray& out = result.document;
    long sizeGuess = n + 64;
    for (const Edit& e : edits) sizeGuess += e.text.size();
    // Only a reservation: the file, the new texts and about one table entry per object, capped at
    // 1 GiB.
    out.reserve(static_cast<int>(std::min<long>(sizeGuess + 20L * (objects.size() + 1), 1L << 30)));
    int copied = 0;
    size_t next = 0;
    // copied is the original offset up to which the bytes are dealt with, either copied or
    // replaced. A target behind it does nothing, so no byte is written twice.
    const auto copyTo = [&](int upTo) {
        if (upTo > copied) out.append(d + copied, upTo - copied);
        copied = std::max(copied, upTo);
    };
    for (const Object& o : objects) {
        for (; next < edits.size() && edits[next].start < o.header; ++next) {
            if (edits[next].start < copied) continue;  // overlaps one already made
            copyTo(edits[next].start);
            out += edits[next].text;
            copied = edits[next].end;
        }
        copyTo(o.header);
        // All edits before this header are in by now, so out.size() is its new offset. If the
        // catalog gains the 22-byte mark and object 2 turns "(old)" into "(12.5)", object 2 moves
        // by 22 and object 3 by 23.
        offsets[o.number] = {o.generation, out.size()};
    }
    // Edits inside the last object have no later header to trigger them.
    for (; next < edits.size(); ++next) {
        if (edits[next].start < copied) continue;
        copyTo(edits[next].start);
        out += edits[next].text;
        copied = edits[next].end;
    }
    // The last table and all that follows it are left out; tables of earlier revisions stay as
    // bytes that nothing points to.
    copyTo(xrefStart);
    if (!out.endsWith('\n')) out += '\n';

    // The map is ordered, so its last key is the highest number; the size is one more because
    // object 0 counts.
    const long size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    const int xrefAt = out.size();
    out += "xref\n0 " + QByteArray::number(static_cast<qlonglong>(size)) + "\n";
    char line[64];
    for (long i = 0; i < size; ++i) {
        // Numbers without an object become free entries, so that entry i stays at 20 * i bytes
        // into the entries.
        const auto it = offsets.find(i);
        if (i == 0 && it == offsets.end())
            std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
        else if (it == offsets.end())
            std::snprintf(line, sizeof line, "0000000000 00000 f\r\n");
        else
            std::snprintf(line, sizeof line, "%010d %05ld n\r\n", it->second.second,
                          std::min(std::max(it->second.first, 0L), 65535L));
        // Each format gives exactly 20 bytes: 10 + 1 + 5 + 1 + 1 and CR LF. Limiting the
        // generation to 65535 keeps its field at five digits.
        out.append(line, 20);
    }
    out += "trailer\n<<";
    for (const Entry& e : qAsConst(trailer)) {
        // /Size is written anew, and /Prev would lead to a table whose offsets no longer hold.
        if (e.key == "Size" || e.key == "Prev") continue;
        out += '/' + e.key + ' ' + pdf.mid(e.value.start, e.value.end - e.value.start);
    }
    out += "/Size " + QByteArray::number(static_cast<qlonglong>(size)) + ">>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
    return result;
}

}  // namespace testsheet
