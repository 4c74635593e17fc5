/*
 * Builds small PDFs as byte strings, runs testsheet::fill on them and checks the returned bytes,
 * flags and problems. makePdf numbers the bodies from 1 and computes the table's offsets, so a
 * case states only its objects and, where needed, another trailer or tail. Several tests pass the
 * result on to expectTableMatches, since a value of another length moves the objects behind it.
 * The refusal cases check instead that the document is empty and that one problem gives the file,
 * line and reason.
 */
#include "client/maintenance/testsheet.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <string>

namespace {

// A PDF of the given object bodies (object i + 1 is bodies[i]) with a classic
// table, or with tail written in place of the table and trailer.
QByteArray makePdf(const QList<QByteArray>& bodies, const QByteArray& trailer = "/Root 1 0 R",
                   const QByteArray& tail = QByteArray()) {
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < bodies.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    // An empty tail means none, so a caller that wants the bare objects has to pass some byte and
    // chop it off again.
    if (!tail.isEmpty()) return out + tail;
    const int xref = out.size();
    // Entry 0 is the free one, which makes the count one more than the number of bodies.
    out += "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (int o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " " + trailer +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Every in-use entry of the document's last table points at its object's header.
void expectTableMatches(const QByteArray& pdf) {
    const int start = pdf.lastIndexOf("startxref");
    ASSERT_GE(start, 0);
    const int xref = pdf.mid(start + 9).trimmed().split('\n').first().toInt();
    ASSERT_EQ(pdf.mid(xref, 4), "xref");
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines[1].split(' ')[1].toInt();
    // lines[0] is "xref" and lines[1] the "0 N" header, so entry i is lines[2 + i]. This holds
    // only for a table with a single section that starts at object 0, as fill writes it.
    for (int i = 0; i < count; ++i) {
        const QByteArray& e = lines[2 + i];
        if (!e.contains(" n")) continue;
        const int at = e.left(10).toInt();
        SCOPED_TRACE(i);
        EXPECT_TRUE(pdf.mid(at).startsWith(QByteArray::number(i) + " 0 obj"));
    }
}

// Some tests give only one field and leave 3 0 R without an object. That does no harm, because
// fill finds fields by their /T and does not follow /Fields.
const QByteArray kCatalog = "<< /Type /Catalog /AcroForm << /Fields [2 0 R 3 0 R] >> >>";

}  // namespace

TEST(TestSheetFill, OnlyTheFieldWhoseTitleIsTheKeyChanges) {
    // "Gain" also stands in another field's value and in a page's text.
    const QByteArray pdf = makePdf({kCatalog, "<< /FT /Tx /T (Gain)\n/V (old)\n>>",
                                    "<< /FT /Tx /T (Other)\n/V (Gain)\n>>",
                                    "<< /Length 14 >>\nstream\n(Gain) Tj Gain\nendstream"});
    const testsheet::FillResult r = testsheet::fill(pdf, "t.pdf", {{"Gain", "12.5"}});
    ASSERT_FALSE(r.refused);
    EXPECT_EQ(r.fieldsFilled, 1);
    EXPECT_TRUE(r.document.contains("/T (Gain)\n/V (12.5)\n"));
    EXPECT_TRUE(r.document.contains("/T (Other)\n/V (Gain)\n"));
    // The /Length of 14 covers exactly "(Gain) Tj Gain", so the scan steps over the data and does
    // not take it for a title.
    EXPECT_TRUE(r.document.contains("(Gain) Tj Gain"));
    expectTableMatches(r.document);
}

TEST(TestSheetFill, TextsBecomeStringsAndNamesNeverSyntax) {
    struct Case {
        QString text;
        QByteArray string;
        QByteArray name;
    } cases[] = {
        {"Yes", "(Yes)", "/Yes"},
        {"", "()", "/"},
        {") /AS /Yes (", "(\\) /AS /Yes \\()", "/#29#20#2FAS#20#2FYes#20#28"},
        {"a\\b\nc\x01", "(a\\\\b\\nc\\001)", "/a\\b#0Ac#01"},
        {"100 %", "(100 %)", "/100#20#25"},
        {QString::fromUtf8("Übung"), "<FEFF00DC00620075006E0067>", "/#C3#9Cbung"},
    };
    // The third text would close its string and add a key if it were copied raw. The last one
    // shows the two encodings: Ü is 00DC in the UTF-16 string but the two bytes C3 9C in the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(testsheet::pdfString(c.text), c.string);
        EXPECT_EQ(testsheet::pdfName(c.text), c.name);
    }
    // A hostile text stays inside its field's value: the box keeps its state.
    const QByteArray pdf = makePdf({kCatalog, "<< /FT /Tx /T (Note)\n/V ()\n>>",
                                    "<< /FT /Btn /T (Box)\n/V /Off\n/AS /Off\n>>"});
    const testsheet::FillResult r = testsheet::fill(pdf, "t.pdf", {{"Note", ") >> /AS /Yes << ("}});
    ASSERT_FALSE(r.refused);
    EXPECT_TRUE(r.document.contains("/V (\\) >> /AS /Yes << \\()\n"));
    EXPECT_TRUE(r.document.contains("/T (Box)\n/V /Off\n/AS /Off\n"));
}

TEST(TestSheetFill, ACheckBoxTakesTheTextAsValueAndAppearanceState) {
    // The hex title spells "Where" and ends in a lone 00 byte; decoding takes the bytes in pairs
    // and leaves that one out.
    const QByteArray pdf = makePdf({kCatalog, "<< /FT /Btn /T (Enabled) /V /Off /AS /Off >>",
                                    "<< /FT /Tx /T <FEFF0057006800650072006500> >>"});
    const testsheet::FillResult r =
        testsheet::fill(pdf, "t.pdf", {{"Enabled", "Yes"}, {"Where", "here"}});
    ASSERT_FALSE(r.refused);
    EXPECT_EQ(r.fieldsFilled, 2);
    EXPECT_TRUE(r.document.contains("/T (Enabled) /V (Yes) /AS /Yes >>"));
    // A field without a value gets one; a title in UTF-16 is matched as text.
    EXPECT_TRUE(r.document.contains("/T <FEFF0057006800650072006500> /V (here) >>"));
    expectTableMatches(r.document);
}

TEST(TestSheetFill, TheFormIsMarkedOnceAndOnlyWhereItExists) {
    const QByteArray field = "<< /FT /Tx /T (A) /V () >>";
    struct Case {
        const char* what;
        QList<QByteArray> bodies;
        bool marked;
        int markings;  // "/NeedAppearances" in the result
    } cases[] = {
        {"in place", {kCatalog, field}, true, 1},
        {"by reference",
         {"<< /Type /Catalog /AcroForm 3 0 R >>", field, "<< /Fields [2 0 R] >>"},
         true,
         1},
        {"already marked",
         {"<< /Type /Catalog /AcroForm << /NeedAppearances false /Fields [] >> >>", field},
         true,
         1},
        {"no form", {"<< /Type /Catalog >>", field}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsheet::FillResult r = testsheet::fill(makePdf(c.bodies), "t.pdf", {{"A", "x"}});
        ASSERT_FALSE(r.refused);
        EXPECT_EQ(r.marked, c.marked);
        EXPECT_EQ(r.document.count("/NeedAppearances"), c.markings);
        EXPECT_TRUE(r.document.contains("/T (A) /V (x) >>"));
        expectTableMatches(r.document);
    }
    // The key goes in right before the closing ">>", so the space that stood there now precedes
    // the line feed.
    EXPECT_TRUE(testsheet::fill(makePdf({kCatalog, field}), "t.pdf", {{"A", "x"}})
                    .document.contains("/Fields [2 0 R 3 0 R] \n/NeedAppearances true>>"));
}

TEST(TestSheetFill, ATemplateWithoutAClassicTableIsRefusedWithItsReason) {
    QByteArray noTrailer = makePdf({kCatalog}, "", " ");
    noTrailer.chop(1);
    // The size is read before anything is appended, so startxref holds the offset at which "xref"
    // begins and only the trailer is missing.
    noTrailer += "xref\n0 1\n0000000000 65535 f \nstartxref\n" +
                 QByteArray::number(noTrailer.size()) + "\n%%EOF\n";
    struct Case {
        const char* what;
        QByteArray pdf;
        int line;
        const char* reason;
    } cases[] = {
        {"cross-reference stream", makePdf({kCatalog}, "", "startxref\n9\n%%EOF\n"), 5,
         "no classic cross-reference table"},
        {"no startxref", makePdf({kCatalog}, "", "%%EOF\n"), 0, "no startxref"},
        {"no trailer", noTrailer, 5, "without a trailer"},
        {"hybrid", makePdf({kCatalog}, "/Root 1 0 R /XRefStm 99"), 5, "cross-reference stream"},
        {"broken object", "%PDF-1.4\n1 0 obj\n<< /T (A\nendobj\n", 2, "not complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsheet::FillResult r = testsheet::fill(c.pdf, "t.pdf", {{"A", "x"}});
        EXPECT_TRUE(r.refused);
        EXPECT_TRUE(r.document.isEmpty());
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_EQ(r.problems[0].file, "t.pdf");
        EXPECT_EQ(r.problems[0].line, c.line);
        EXPECT_TRUE(r.problems[0].reason.contains(c.reason)) << r.problems[0].reason.toStdString();
    }
}

TEST(TestSheetFill, AnUpdatedFileKeepsItsLatestObjectsAndStreamsStayWhole) {
    // A stream whose data holds what looks like objects, and an update of object 2.
    QByteArray pdf = makePdf({kCatalog, "<< /T (A) /V (first) >>",
                              "<< /Length 29 >>\nstream\n4 0 obj << /T (A) >> endobj\nendstream"});
    const int firstXref = pdf.lastIndexOf("startxref");
    // Ten bytes skip "startxref" and its line feed, which leaves the offset of the first table for
    // /Prev.
    const QByteArray prev = pdf.mid(firstXref + 10).split('\n').first();
    const int update = pdf.size();
    pdf += "2 0 obj\n<< /T (A) /V (second) >>\nendobj\n";
    const int xref = pdf.size();
    pdf += "xref\n2 1\n" + QByteArray::number(update).rightJustified(10, '0') +
           " 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " + prev + " >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    const testsheet::FillResult r = testsheet::fill(pdf, "t.pdf", {{"A", "x"}});
    ASSERT_FALSE(r.refused);
    EXPECT_TRUE(r.document.contains("4 0 obj << /T (A) >> endobj"));
    EXPECT_FALSE(r.document.contains("/Prev"));
    expectTableMatches(r.document);
    // The mark adds 22 bytes to the catalog and "(first)" becoming "(x)" takes 4 away, so the
    // second object 2 moves 18 bytes on. A search from just before its old place therefore finds
    // it and not the first copy.
    const int at = r.document.indexOf("\n2 0 obj", update - 2);
    ASSERT_GT(at, 0);
    EXPECT_TRUE(r.document.mid(at).startsWith("\n2 0 obj\n<< /T (A) /V (x) >>"));
}
