// Putting the engine's pages on sheets: the content lands in the content box at
// its scale, untouched and still visible; the header and footer are real text in
// the margins on every sheet, long texts shortened in the middle. Checked through
// poppler's pdftotext and pdffonts and pictures drawn by Qt PDF.
#include "errors.h"
#include "pdfmerge.h"
#include "pdfstamp.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// In points: every writer here works at 72 dots per inch, so one painter unit is one point. On the
// sheet the mark scales with the content: at scale 0.5 it is 18 pt across, at scale 2 it is 72 pt.
constexpr double Square = 36; // points: the mark in two corners of each engine page

// A stand-in for the engine's PDF: each page laid out as layout, a black square
// in its top left and bottom right corners and the text CONTENT-n.
QByteArray enginePdf(const QPageLayout& layout, int pages)
{
    // The writer streams into pdf through the buffer, so no file is made. The bytes are only read
    // back once painting is done.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // A resolution of 72 makes painter units equal to points. The squares and the page size from
    // fullRect(Point) are then in the same unit.
    writer.setResolution(72);
    writer.setPageLayout(layout);
    QPainter painter(&writer);
    // The marks are placed from the full page size. For a 595 by 842 point page, the second square
    // spans 559 to 595 across and 806 to 842 down.
    const QRectF page = layout.fullRect(QPageLayout::Point);
    for (int n = 1; n <= pages; ++n) {
        // The writer already holds the first page. Calling newPage before it as well would put an
        // extra blank page in front.
        if (n > 1)
            writer.newPage();
        // This square marks the page's top left corner. The placement test probes its middle on
        // the sheet to find where the content box begins.
        painter.fillRect(QRectF(0, 0, Square, Square), Qt::black);
        painter.fillRect(QRectF(page.width() - Square, page.height() - Square, Square, Square), Qt::black);
        // The baseline sits at y = Square and the text starts at x = 72, just past the first mark.
        // Text tests find each page by its CONTENT-n word.
        painter.drawText(QPointF(Square * 2, Square), QStringLiteral("CONTENT-%1").arg(n));
    }
    return pdf;
}

// Pages as kinds says, one letter each: C content, B blank, G grey all over, W one
// small word and nothing else, R a thin rule and nothing else, P a big grey box,
// T white over its top and nothing painted below (the engine ends pages so).
QByteArray pagesOfKinds(const QString& kinds)
{
    // The same in-memory writing as enginePdf, but here each page's content is chosen by one
    // letter of kinds.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    // A5 with zero margins, so painting starts at the page's corner and writer.width() and
    // writer.height() are the whole page in points.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    // At resolution 72 this rectangle is the full page in points. The fills and text positions
    // below are measured from it.
    const QRectF page(0, 0, writer.width(), writer.height());
    for (int n = 0; n < kinds.size(); ++n) {
        if (n > 0)
            writer.newPage();
        // Any letter without a case, such as B, falls to default: a page on which nothing is
        // painted.
        switch (kinds[n].toLatin1()) {
        case 'C':
            painter.drawText(page, Qt::AlignCenter, QStringLiteral("A page of content"));
            break;
        case 'G':
            painter.fillRect(page, Qt::lightGray);
            break;
        case 'R':
            // One point high, inset 20 pt from each side, 10 pt from the top. It is a visible mark
            // that the expected count still treats as blank.
            painter.fillRect(QRectF(20, 10, page.width() - 40, 1), Qt::black);
            break;
        case 'T':
            // A 40 pt white band across the top only. The data rows expect such a page to count as
            // blank, since it shows nothing on white paper.
            painter.fillRect(QRectF(0, 0, page.width(), 40), Qt::white);
            break;
        case 'P':
            // A grey box a quarter of the page's area, with no text. The data rows expect it to
            // count as content.
            painter.fillRect(QRectF(20, 20, page.width() / 2, page.height() / 2), Qt::gray);
            break;
        case 'W':
            // A 6 pt font makes this the smallest visible text. It sits 40 pt from the right edge
            // and 10 pt above the bottom.
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
            painter.drawText(QPointF(page.width() - 40, page.height() - 10), QStringLiteral("end"));
            break;
        default:
            break;
        }
    }
    // Ending the painter finishes the last page into pdf before the bytes are returned.
    painter.end();
    return pdf;
}

// The text a program wrote to standard output and its exit code, which stays -1 unless set.
struct Run {
    QString out;
    int code = -1;
};

// Waits up to 30 seconds, then takes whatever standard output holds, decoded as UTF-8.
Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return {QString::fromUtf8(p.readAllStandardOutput()), p.exitCode()};
}

QString saved(QTemporaryDir& dir, const QByteArray& pdf)
{
    // One counter shared by every call in the process. Each saved PDF gets a new name (sheet1.pdf,
    // sheet2.pdf, …) even within a single folder.
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("sheet%1.pdf").arg(++n));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    return path;
}

// With -f and -l equal, pdftotext prints only that 1-based page. The trailing "-" sends its text
// to standard output.
QString pageText(const QString& path, int page)
{
    return run(QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
            QStringLiteral("-")})
        .out;
}

struct Word {
    QRectF box;
    QString text;
};

// Every word on the first page with its box, in points from the top left corner.
QList<Word> words(const QString& path)
{
    // -bbox makes pdftotext write HTML with one word element per word and its coordinates. -l 1
    // stops after the first page.
    const QString html = run(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")})
                             .out;
    // Captures xMin, yMin, xMax, yMax and the word's text. It is static so the pattern is compiled
    // once for every call.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> found;
    for (const QRegularExpressionMatch& m : word.globalMatch(html)) {
        // The y values grow downward, so box.bottom() is the lower edge on the page. This is what
        // the header and footer checks compare against.
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        found << Word {QRectF(topLeft, bottomRight), m.captured(5)};
    }
    return found;
}

QImage picture(const QByteArray& pdf, int page)
{
    // A copy, because QBuffer needs an array it can point at. The caller's bytes stay untouched.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // An unreadable PDF yields a null image. The pixel checks then fail instead of passing on
    // stale pixels.
    if (document.status() != QPdfDocument::Status::Ready)
        return {};
    // Rendered pages are transparent where nothing is drawn: show them on white paper.
    const QImage drawn = document.render(page, document.pagePointSize(page).toSize());
    QImage paper(drawn.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    // The temporary painter ends with this statement, so paper is complete before it is returned.
    QPainter(&paper).drawImage(0, 0, drawn);
    return paper;
}

bool dark(const QImage& image, QPointF at)
{
    // Grey below 64 of 255 counts as dark. toPoint rounds the position to the nearest pixel.
    return qGray(image.pixel(at.toPoint())) < 64;
}

// Title, address and date, in the order the tests read them as title, address and date.
const dv::HeaderFooterTexts texts {
    QStringLiteral("Office profile, waffle report"), QStringLiteral("file:///srv/pages/flat.html"), QStringLiteral("06/05/2026")};

QPageLayout a4(QPageLayout::Orientation orientation, const QMarginsF& mm)
{
    // Margins come in millimetres and become points by 72 / 25.4. For example, 20 mm gives about
    // 56.7 pt.
    return QPageLayout(QPageSize(QPageSize::A4), orientation, mm * (72 / 25.4), QPageLayout::Point);
}

} // namespace

class TestPdfStamp : public QObject {
    Q_OBJECT

private slots:
    void placeOnSheets_headerAndFooterOnEverySheet_asText()
    {
        QTemporaryDir dir;
        const QPageLayout sheet = a4(QPageLayout::Portrait, QMarginsF(20, 20, 20, 20));
        // The engine pages are laid out by engineLayout for this sheet at scale 1, so that
        // placeOnSheets can fit them into the content box.
        const QByteArray pdf = dv::placeOnSheets(enginePdf(dv::engineLayout(sheet, 1), 3), sheet, 1, texts);
        const QString path = saved(dir, pdf);
        QCOMPARE(dv::pdfPageCount(pdf), 3);
        for (int page = 1; page <= 3; ++page) {
            const QString text = pageText(path, page);
            // Every sheet must show the title, its own "Page n of 3", the address, the date and
            // the content of the engine page with the same number.
            for (const QString& expected : {texts.title, QStringLiteral("Page %1 of 3").arg(page), texts.address,
                     texts.date, QStringLiteral("CONTENT-%1").arg(page)})
                QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text)));
        }
        // Embedded fonts: the header and the content are text, not pictures of it.
        const Run fonts = run(QStringLiteral("pdffonts"), {path});
        QCOMPARE(fonts.code, 0);
        // pdffonts prints one row per font with yes or no columns. At least one row with a yes
        // shows fonts are embedded rather than text drawn as pictures.
        QVERIFY2(fonts.out.split(QLatin1Char('\n')).filter(QStringLiteral(" yes ")).size() >= 1, qPrintable(fonts.out));
    }

    void blankLastPages_countsTheEmptyTail_data()
    {
        // Each row lists page letters as in pagesOfKinds, with how many pages at the end count as
        // empty. Only a trailing run counts: "CBC" gives 0, and a lone blank page stays.
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("blank");
        QTest::newRow("all content") << QStringLiteral("CC") << 0;
        QTest::newRow("one blank at the end") << QStringLiteral("CB") << 1;
        QTest::newRow("two blank at the end") << QStringLiteral("CCBB") << 2;
        QTest::newRow("blank in the middle stays") << QStringLiteral("CBC") << 0;
        QTest::newRow("a background colour alone") << QStringLiteral("CG") << 1;
        QTest::newRow("one small word") << QStringLiteral("CW") << 0;
        QTest::newRow("a rule alone") << QStringLiteral("CR") << 1;
        QTest::newRow("white over a part, nothing below") << QStringLiteral("CT") << 1;
        QTest::newRow("a picture without text") << QStringLiteral("CP") << 0;
        QTest::newRow("a blank first page stays") << QStringLiteral("B") << 0;
    }

    void blankLastPages_countsTheEmptyTail()
    {
        QFETCH(QString, kinds);
        QFETCH(int, blank);
        // blankLastPages reads the raw pages directly. The next check shows the same count applied
        // when the pages are placed.
        QCOMPARE(dv::blankLastPages(pagesOfKinds(kinds)), blank);
        // And the printout leaves them out.
        const QPageLayout sheet(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36));
        // The sheet count is the page count minus the blank tail. For example, "CCBB" gives 4 − 2
        // = 2 sheets; std::nullopt leaves out the header and footer.
        QCOMPARE(dv::pdfPageCount(dv::placeOnSheets(pagesOfKinds(kinds), sheet, 1, std::nullopt)), int(kinds.size()) - blank);
    }

    void placeOnSheets_withoutTexts_addsNoText()
    {
        QTemporaryDir dir;
        const QPageLayout sheet = a4(QPageLayout::Portrait, QMarginsF(10, 10, 10, 10));
        const QByteArray pdf = dv::placeOnSheets(enginePdf(dv::engineLayout(sheet, 1), 2), sheet, 1, std::nullopt);
        const QString path = saved(dir, pdf);
        // Without texts, only the content word remains. simplified() drops the line breaks and the
        // page break pdftotext adds.
        QCOMPARE(pageText(path, 1).simplified(), QStringLiteral("CONTENT-1"));
        QCOMPARE(pageText(path, 2).simplified(), QStringLiteral("CONTENT-2"));
    }

    void placeOnSheets_contentFillsTheContentBoxAtItsScale_data()
    {
        QTest::addColumn<QPageLayout>("sheet");
        QTest::addColumn<double>("scale");
        // Margins are left, top, right, bottom in millimetres. The scale is the content's
        // magnification on the sheet.
        QTest::newRow("portrait, even margins") << a4(QPageLayout::Portrait, QMarginsF(20, 20, 20, 20)) << 1.0;
        QTest::newRow("landscape, uneven margins") << a4(QPageLayout::Landscape, QMarginsF(40, 12, 8, 25)) << 1.0;
        QTest::newRow("half size") << a4(QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)) << 0.5;
        QTest::newRow("double size") << a4(QPageLayout::Portrait, QMarginsF(15, 30, 15, 15)) << 2.0;
    }

    void placeOnSheets_contentFillsTheContentBoxAtItsScale()
    {
        QFETCH(QPageLayout, sheet);
        QFETCH(double, scale);
        // The engine layout is made for the same scale. If placeOnSheets scales correctly, the
        // engine page exactly fills the content box.
        const QByteArray pdf = dv::placeOnSheets(enginePdf(dv::engineLayout(sheet, scale), 1), sheet, scale, texts);
        const QImage image = picture(pdf, 0);
        const QRectF full = sheet.fullRect(QPageLayout::Point);
        const QRectF box = sheet.paintRect(QPageLayout::Point);
        // Confirms the rendering is one pixel per point, which the probes below rely on.
        QCOMPARE(image.size(), full.size().toSize());
        // Half a mark on the sheet. At scale 2 the mark is 72 pt, so the probe lands 36 pt inside
        // each corner.
        const double half = Square * scale / 2;
        // The corner marks sit in the content box's corners, drawn over by nothing.
        QVERIFY(dark(image, box.topLeft() + QPointF(half, half)));
        QVERIFY(dark(image, box.bottomRight() - QPointF(half, half)));
        // Nothing of the content spills into the margins.
        QVERIFY(!dark(image, box.topLeft() + QPointF(-3, half)));
        QVERIFY(!dark(image, box.bottomRight() + QPointF(3, -half)));
        QVERIFY(!dark(image, box.topLeft() + QPointF(half, -3)));
    }

    void headerAndFooter_stayInTheMargins_longTextsShortenedInTheMiddle_data()
    {
        QTest::addColumn<double>("marginMm");
        QTest::newRow("wide margins") << 25.0;
        // The margin is exactly as wide as the header and footer band, converted from points to
        // millimetres. The texts then have no spare room.
        QTest::newRow("margins no wider than the band") << dv::HeaderFooterBandPt * 25.4 / 72;
    }

    void headerAndFooter_stayInTheMargins_longTextsShortenedInTheMiddle()
    {
        QFETCH(double, marginMm);
        QTemporaryDir dir;
        const QPageLayout sheet = a4(QPageLayout::Portrait, QMarginsF(marginMm, marginMm, marginMm, marginMm));
        // Each long text has 400 filler characters between two markers. The address also carries a
        // line break before ".html".
        const dv::HeaderFooterTexts longTexts {
            QStringLiteral("TITLESTART") + QString(400, QLatin1Char('t')) + QStringLiteral("TITLEEND"),
            QStringLiteral("https://example.org/ADDRSTART/") + QString(400, QLatin1Char('a'))
                + QStringLiteral("/ADDREND\n.html"),
            texts.date};
        const QString path
            = saved(dir, dv::placeOnSheets(enginePdf(dv::engineLayout(sheet, 1), 1), sheet, 1, longTexts));
        const QRectF box = sheet.paintRect(QPageLayout::Point);
        QString all;
        for (const Word& w : words(path)) {
            all += w.text + QLatin1Char(' ');
            if (w.text.startsWith(QLatin1String("CONTENT")))
                continue;
            // Half a point of tolerance for pdftotext's rounding. A header word must end above the
            // box, a footer word must start below it.
            const bool header = w.box.bottom() <= box.top() + 0.5;
            const bool footer = w.box.top() >= box.bottom() - 0.5;
            QVERIFY2(header || footer, qPrintable(w.text + QStringLiteral(" lies over the content")));
            QVERIFY2(w.box.left() >= box.left() - 0.5 && w.box.right() <= box.right() + 0.5,
                qPrintable(w.text + QStringLiteral(" runs beyond the content's width")));
        }
        // Both markers survive with an ellipsis between them, so the text was shortened in the
        // middle. The address's line break comes back as a word break.
        for (const QString& kept :
            {QStringLiteral("TITLESTART"), QStringLiteral("TITLEEND"), QStringLiteral("ADDRSTART"),
                QStringLiteral("ADDREND .html"), QStringLiteral("Page 1 of 1"), texts.date, QStringLiteral("\u2026")})
            QVERIFY2(all.contains(kept), qPrintable(kept + QStringLiteral(" missing from: ") + all));
        // Less than one filler run in total, so neither long text was printed whole.
        QVERIFY(all.size() < 400);
    }

    // With no font on the system for some of its characters, the header still
    // reads back as the title and the address, where they are drawn.
    void titleAndAddress_keepTheirCharacters_evenWithoutAGlyph_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("address");
        // Rows mix scripts the system may lack glyphs for, with an all-Latin row to compare
        // against.
        QTest::newRow("Japanese") << QStringLiteral("\u7b2c 2 \u7ae0 \u30b1\u30fc\u30b9\u30b9\u30bf\u30c7\u30a3\u306e\u63d0\u793a")
                                  << QStringLiteral("file:///srv/handbook/ja-JP/\u30b1\u30fc\u30b9.html");
        QTest::newRow("hieroglyphs among Latin") << QStringLiteral("Signs \U00013000\U00013001 of old")
                                                 << QStringLiteral("https://example.org/\U00013000/page.html");
        QTest::newRow("Latin") << texts.title << texts.address;
    }

    void titleAndAddress_keepTheirCharacters_evenWithoutAGlyph()
    {
        QFETCH(QString, title);
        QFETCH(QString, address);
        QTemporaryDir dir;
        const QPageLayout sheet = a4(QPageLayout::Portrait, QMarginsF(20, 20, 20, 20));
        const dv::HeaderFooterTexts own {title, address, texts.date};
        const QString path = saved(dir, dv::placeOnSheets(enginePdf(dv::engineLayout(sheet, 1), 2), sheet, 1, own));
        for (int page = 1; page <= 2; ++page) {
            const QString text = pageText(path, page);
            for (const QString& expected : {title, address, QStringLiteral("Page %1 of 2").arg(page), texts.date})
                QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing from: ") + text));
        }
        const QRectF box = sheet.paintRect(QPageLayout::Point);
        for (const Word& w : words(path)) {
            // A word is checked as part of the title if the title contains it, otherwise as part
            // of the address. Words in neither, such as the date, are not placed.
            if (title.contains(w.text))
                QVERIFY2(w.box.bottom() <= box.top() + 0.5, qPrintable(w.text + QStringLiteral(" is not in the header")));
            else if (address.contains(w.text))
                QVERIFY2(w.box.top() >= box.bottom() - 0.5, qPrintable(w.text + QStringLiteral(" is not in the footer")));
        }
    }

    // A merged PDF declares the highest version of its parts, and every PDF the
    // program writes says what it is and what made it.
    void pdfsWritten_carryTheirPartsVersionAndDocumentInformation()
    {
        QTemporaryDir dir;
        const QPageLayout layout = a4(QPageLayout::Portrait, QMarginsF());
        // Builds a one-page A4 PDF at the given version with a single word. It is used both as
        // merged parts and alone.
        auto part = [&layout](QPagedPaintDevice::PdfVersion version) {
            QByteArray pdf;
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setPdfVersion(version);
            writer.setPageLayout(layout);
            QPainter painter(&writer);
            painter.drawText(QPointF(100, 100), QStringLiteral("part"));
            painter.end();
            return pdf;
        };
        // Three parts at versions 1.4, 1.6 and 1.4. The merged file must declare 1.6, the highest.
        dv::PdfMerger merger;
        merger.append(part(QPagedPaintDevice::PdfVersion_1_4), QStringLiteral("first"));
        merger.append(part(QPagedPaintDevice::PdfVersion_1_6), QStringLiteral("second"));
        merger.append(part(QPagedPaintDevice::PdfVersion_1_4), QStringLiteral("third"));
        const QString merged = saved(dir, merger.toPdf(QStringLiteral("Nightly \u30b1\u30fc\u30b9")));
        // A lone PDF gets only its title and creator added. Its version must stay 1.4.
        const QString single = saved(dir, dv::withDocumentInfo(part(QPagedPaintDevice::PdfVersion_1_4),
                                             QStringLiteral("\u0641\u0627\u0631\u0633\u06cc page")));
        struct Expected {
            QString path, title, version;
        };
        const Expected expected[] = {{merged, QStringLiteral("Nightly \u30b1\u30fc\u30b9"), QStringLiteral("1.6")},
            {single, QStringLiteral("\u0641\u0627\u0631\u0633\u06cc page"), QStringLiteral("1.4")}};
        for (const Expected& e : expected) {
            const Run info = run(QStringLiteral("pdfinfo"), {e.path});
            QCOMPARE(info.code, 0);
            auto field = [&info](const QString& name) {
                // MultilineOption makes ^ and $ match at each line of pdfinfo's output. The
                // capture is the value after the colon and its padding.
                const QRegularExpression line(QStringLiteral("^%1: +(.*)$").arg(name), QRegularExpression::MultilineOption);
                return line.match(info.out).captured(1);
            };
            QCOMPARE(field(QStringLiteral("Title")), e.title);
            QCOMPARE(field(QStringLiteral("PDF version")), e.version);
            // The creator must be the program's fixed name followed by a major.minor number.
            QVERIFY2(QRegularExpression(QStringLiteral("^Dorvantis \\d+\\.\\d+$")).match(field(QStringLiteral("Creator"))).hasMatch(),
                qPrintable(info.out));
            // The producer line must name qpdf, the library that writes these files.
            QVERIFY2(field(QStringLiteral("Producer")).contains(QStringLiteral("qpdf")), qPrintable(info.out));
        }
    }

    void placeOnSheets_unreadableInput_raisesAnError()
    {
        const QPageLayout sheet = a4(QPageLayout::Portrait, QMarginsF(10, 10, 10, 10));
        // Bytes that are no PDF must end in AppError, not in an empty or broken result.
        QVERIFY_THROWS_EXCEPTION(dv::AppError, dv::placeOnSheets("not a PDF", sheet, 1, texts));
    }
};

// QTEST_MAIN with QGuiApplication included starts a GUI application, which the painters and Qt PDF
// rendering use.
QTEST_MAIN(TestPdfStamp)
#include "tst_pdfstamp.moc"
