// Printer options and a run's page setup, without a printer: page ranges read and
// applied to PDFs, values checked against what a queue offers (the message names
// what it does offer), stored values a queue no longer offers, the options kept
// per queue, and the command line's options, usage errors included.
#include "commandline.h"
#include "errors.h"
#include "pagesetupchanges.h"
#include "printeroptions.h"
#include "printoutshape.h"
#include "registry.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using dv::PageRange;
using dv::PrinterOptions;

namespace {

// A PDF of count pages, page n showing "page n".
QByteArray pagesPdf(int count)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner block so both are destroyed, which finishes
        // the PDF, before the buffer's bytes are read at the end; reading them inside the block
        // would give an unfinished file.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        // Pages are counted from 1 so the text matches the "page n" that pageTexts reads back and
        // that page ranges name.
        for (int page = 1; page <= count; ++page) {
            // The writer already has its first page open, so only later pages call newPage: a
            // count of 4 makes three calls and four pages.
            if (page > 1)
                writer.newPage();
            painter.drawText(200, 200, QStringLiteral("page %1").arg(page));
        }
    }
    return buffer.data();
}

// The words on each page of pdf.
QStringList pageTexts(const QByteArray& pdf)
{
    // The buffer must stay open and alive while the document reads from it, which is why both are
    // locals of the same scope as the loop below.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QStringList texts;
    // QPdfDocument counts pages from 0, unlike pagesPdf; simplified() folds the extracted
    // whitespace so each entry compares as a plain string such as "page 2".
    for (int page = 0; page < document.pageCount(); ++page)
        texts << document.getAllText(page).text().simplified();
    return texts;
}

// A queue's capabilities built by hand, used by the requireSupported and withoutUnsupported tests;
// the expected messages there quote these lists, so "--number-up 1, 2, 4" comes from numberUp and
// "1 to 99 copies" from copiesMax.
dv::PrinterCapabilities officeQueue()
{
    dv::PrinterCapabilities offered;
    offered.copiesMax = 99;
    offered.sides = {QStringLiteral("one-sided"), QStringLiteral("two-sided-long-edge")};
    offered.colorModes = {QStringLiteral("monochrome")};
    offered.numberUp = {1, 2, 4};
    offered.mediaSources = {QStringLiteral("auto"), QStringLiteral("tray-1")};
    offered.qualities = {4, 5};
    offered.pageRanges = true;
    return offered;
}

// Puts a program name in front of the options, in the place argv[0] holds, so each test lists only
// the options themselves.
std::optional<dv::CommandLineRequest> parse(const QStringList& options, QString* error)
{
    return dv::parseCommandLine(QStringList {QStringLiteral("dorvantis")} + options, error);
}

} // namespace

// Needs no printer or scheduler: every case works on PDFs made in memory, a capabilities value
// built in code, a registry file in a temporary directory, or argument lists.
class TestPrinterOptions : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs what is typed with the form pageRangesText writes back; an empty normal form
    // means the text must be refused, so " 3 - 4 , 7 " must come back as "3-4,7" and "2-2" as "2",
    // while "1-3,3-4" is refused because sheet 3 lies in both spans.
    void pageRanges_readAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal"); // empty: not a list of ranges
        QTest::newRow("one span and a sheet") << "1-2,5"
                                              << "1-2,5";
        QTest::newRow("spaces around") << " 3 - 4 , 7 "
                                       << "3-4,7";
        QTest::newRow("a span of one") << "2-2"
                                       << "2";
        QTest::newRow("backwards") << "5-2"
                                   << "";
        QTest::newRow("sheet zero") << "0-3"
                                    << "";
        QTest::newRow("open end") << "3-"
                                  << "";
        QTest::newRow("out of order") << "5,1-2"
                                      << "";
        QTest::newRow("overlapping") << "1-3,3-4"
                                     << "";
        QTest::newRow("letters") << "first"
                                 << "";
        QTest::newRow("empty part") << "1,,2"
                                    << "";
        QTest::newRow("nothing") << ""
                                 << "";
        // A number beyond int's range must be refused, not wrapped into some other sheet.
        QTest::newRow("past int") << "99999999999"
                                  << "";
    }
    void pageRanges_readAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        const std::optional<QList<PageRange>> ranges = dv::parsePageRanges(text);
        // Whether a value came back must match whether a normal form is expected, so a refused row
        // that parses, or an accepted row that does not, fails here before any text is compared.
        QCOMPARE(ranges.has_value(), !normal.isEmpty());
        if (ranges)
            QCOMPARE(dv::pageRangesText(*ranges), normal);
    }

    // Ranges are applied to a real four-page PDF and checked by the text left on each page, so
    // both which pages survive and their order are tested.
    void keepPages_keepsTheSheetsInRangeInTheirOrder_andNothingWhenNoneIsInRange()
    {
        const QByteArray pdf = pagesPdf(4);
        // Ranges 1-2,4 keep pages 1, 2 and 4 and drop page 3.
        QCOMPARE(pageTexts(dv::keepPages(pdf, *dv::parsePageRanges(QStringLiteral("1-2,4")))),
            (QStringList {QStringLiteral("page 1"), QStringLiteral("page 2"), QStringLiteral("page 4")}));
        // Past the end is only what there is.
        QCOMPARE(pageTexts(dv::keepPages(pdf, *dv::parsePageRanges(QStringLiteral("4-9")))),
            QStringList {QStringLiteral("page 4")});
        // Range 5-9 lies wholly past the four pages, so the result is empty bytes rather than a
        // PDF with no pages.
        QVERIFY(dv::keepPages(pdf, *dv::parsePageRanges(QStringLiteral("5-9"))).isEmpty());
        // Bytes that are not a PDF make keepPages throw AppError instead of returning anything.
        QVERIFY_THROWS_EXCEPTION(dv::AppError, dv::keepPages("not a pdf", {{1, 1}}));
    }

    // An empty offers column means the value must be accepted; otherwise it is the tail the
    // message must end with after "it offers", naming options as a flag ("--sides") for some and
    // by IPP name ("print-color-mode") for others.
    void requireSupported_refusesWhatTheQueueDoesNotOffer_namingWhatItDoes_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("offers"); // empty: accepted
        QTest::newRow("copies in range") << "copies=99"
                                         << "";
        QTest::newRow("too many copies") << "copies=100"
                                         << "1 to 99 copies";
        QTest::newRow("two-sided offered") << "sides=two-sided-long-edge"
                                           << "";
        QTest::newRow("short edge not offered") << "sides=two-sided-short-edge"
                                                << "--sides one-sided, two-sided-long-edge";
        QTest::newRow("colour not offered") << "color=color"
                                            << "print-color-mode monochrome";
        QTest::newRow("6-up not offered") << "number-up=6"
                                          << "--number-up 1, 2, 4";
        QTest::newRow("tray not offered") << "media-source=tray-9"
                                          << "media-source auto, tray-1";
        QTest::newRow("draft not offered") << "quality=3"
                                           << "print-quality 4 (normal), 5 (high)";
    }
    void requireSupported_refusesWhatTheQueueDoesNotOffer_namingWhatItDoes()
    {
        QFETCH(QString, option);
        QFETCH(QString, offers);
        // section splits at the first '=': "copies=99" gives name "copies" and value "99", and the
        // value keeps anything after that first '='.
        const QString name = option.section(QLatin1Char('='), 0, 0);
        const QString value = option.section(QLatin1Char('='), 1);
        PrinterOptions asked;
        // Only the one named field is set, so each row asks for a single option and the rest stay
        // unset; the last branch takes every name not matched above, which in the rows is only
        // quality.
        if (name == QLatin1String("copies"))
            asked.copies = value.toInt();
        else if (name == QLatin1String("sides"))
            asked.sides = value;
        else if (name == QLatin1String("color"))
            asked.colorMode = value;
        else if (name == QLatin1String("number-up"))
            asked.numberUp = value.toInt();
        else if (name == QLatin1String("media-source"))
            asked.mediaSource = value;
        else
            asked.quality = value.toInt();
        // Accepting and refusing both end in this block: a call that returns must belong to a row
        // with nothing in offers, a throw to a row with something.
        try {
            dv::requireSupported(asked, officeQueue(), QStringLiteral("office"));
            QVERIFY2(offers.isEmpty(), "accepted");
        } catch (const dv::AppError& e) {
            QVERIFY2(!offers.isEmpty(), qPrintable(e.message()));
            // The message must start with the queue's quoted name and end with what it offers,
            // e.g. copies=100 against copiesMax 99 ends "it offers 1 to 99 copies.".
            QVERIFY2(e.message().startsWith(QStringLiteral("The printer \"office\" does not support")),
                qPrintable(e.message()));
            QVERIFY2(e.message().endsWith(QStringLiteral("it offers %1.").arg(offers)), qPrintable(e.message()));
        }
    }

    // Of the stored values, two-sided-short-edge is not among officeQueue's sides and tray-2 not
    // among its sources, while 2 copies, monochrome and page ranges are offered, so exactly those
    // two are dropped and named, sides first.
    void withoutUnsupported_dropsOnlyWhatIsNoLongerOffered()
    {
        PrinterOptions stored;
        stored.copies = 2;
        stored.sides = QStringLiteral("two-sided-short-edge");
        stored.colorMode = QStringLiteral("monochrome");
        stored.mediaSource = QStringLiteral("tray-2");
        stored.pageRanges = {{1, 2}};
        QStringList dropped;
        const PrinterOptions kept = dv::withoutUnsupported(stored, officeQueue(), &dropped);
        QCOMPARE(dropped,
            (QStringList {QStringLiteral("sides two-sided-short-edge"), QStringLiteral("paper source tray-2")}));
        // The expected result is the stored one with the two dropped fields cleared, an empty
        // string meaning unset; nothing else may change.
        PrinterOptions expected = stored;
        expected.sides.clear();
        expected.mediaSource.clear();
        QCOMPARE(kept, expected);
    }

    // The extra options come first, then the named fields in a fixed order; the paper source is
    // sent inside media-col as {media-source=tray-1}, and ranges {1,2},{5,5} are written "1-2,5".
    void jobOptions_areThoseLpWouldSend_withThePaperSourceInMediaCol()
    {
        PrinterOptions options;
        options.copies = 2;
        options.sides = QStringLiteral("two-sided-long-edge");
        options.colorMode = QStringLiteral("monochrome");
        options.numberUp = 4;
        options.mediaSource = QStringLiteral("tray-1");
        options.quality = 5;
        options.pageRanges = {{1, 2}, {5, 5}};
        options.extra = {{QStringLiteral("output-bin"), QStringLiteral("face-down")}};
        const QList<QPair<QByteArray, QByteArray>> expected {{"output-bin", "face-down"}, {"copies", "2"},
            {"sides", "two-sided-long-edge"}, {"print-color-mode", "monochrome"}, {"number-up", "4"},
            {"media-col", "{media-source=tray-1}"}, {"print-quality", "5"}, {"page-ranges", "1-2,5"}};
        QCOMPARE(dv::jobOptionPairs(options), expected);
    }

    // Options are saved under each queue's name, so office's values must read back whole while
    // lab, saved empty, reads as empty.
    void storedOptions_areKeptPerQueue_andUnusableValuesReadAsUnset()
    {
        QTemporaryDir dir;
        dv::RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        PrinterOptions office;
        office.copies = 3;
        office.sides = QStringLiteral("two-sided-long-edge");
        office.quality = 5;
        office.pageRanges = {{2, 3}};
        // savePrinterOptions returns whether the store was written, which each call here requires.
        QVERIFY(dv::savePrinterOptions(registry, QStringLiteral("office"), office));
        QVERIFY(dv::savePrinterOptions(registry, QStringLiteral("lab"), PrinterOptions {}));
        QCOMPARE(dv::loadPrinterOptions(registry, QStringLiteral("office")), office);
        QVERIFY(dv::loadPrinterOptions(registry, QStringLiteral("lab")).isEmpty());
        // Choosing "Printer default" again leaves nothing stored behind.
        QVERIFY(dv::savePrinterOptions(registry, QStringLiteral("office"), PrinterOptions {}));
        QVERIFY(dv::loadPrinterOptions(registry, QStringLiteral("office")).isEmpty());

        // The key where office's values are read from, as the final isEmpty check relies on;
        // backslashes separate its parts.
        const QString key = QStringLiteral("%1\\Options\\office").arg(QLatin1String(dv::PrintingKey));
        // Each value written here is unusable as it stands: a negative copy count, Quality as a
        // DWORD, and a backwards range "9-1"; all three must read as unset, leaving the whole
        // options empty.
        registry.setValue(key, QStringLiteral("Copies"), dv::RegValue::text(QStringLiteral("-4")));
        registry.setValue(key, QStringLiteral("Quality"), dv::RegValue::dword(5));
        registry.setValue(key, QStringLiteral("PageRanges"), dv::RegValue::text(QStringLiteral("9-1")));
        QVERIFY(dv::loadPrinterOptions(registry, QStringLiteral("office")).isEmpty());
    }

    // One long command line covering every printer and page setup option, checked field by field
    // against what the parser builds.
    void commandLine_readsPrinterAndPageSetupOptions()
    {
        QString error;
        const std::optional<dv::CommandLineRequest> request = parse(
            {QStringLiteral("--print-all"), QStringLiteral("--copies"), QStringLiteral("2"), QStringLiteral("--sides"),
                QStringLiteral("two-sided-short-edge"), QStringLiteral("--monochrome"), QStringLiteral("--page-ranges"),
                QStringLiteral("1-2,5"), QStringLiteral("--number-up"), QStringLiteral("4"), QStringLiteral("-o"),
                QStringLiteral("media-source=tray-1"), QStringLiteral("-o"), QStringLiteral("print-quality=high"),
                QStringLiteral("-o"), QStringLiteral("output-bin=face-down"), QStringLiteral("--paper"),
                QStringLiteral("letter"), QStringLiteral("--landscape"), QStringLiteral("--margins"),
                QStringLiteral("10,20,30,40"), QStringLiteral("--scale"), QStringLiteral("80"),
                QStringLiteral("--no-header-footer"), QStringLiteral("--no-backgrounds"), QStringLiteral("page.html")},
            &error);
        // On failure the parser's error text is shown as the reason.
        QVERIFY2(request, qPrintable(error));
        PrinterOptions printer;
        printer.copies = 2;
        printer.sides = QStringLiteral("two-sided-short-edge");
        printer.colorMode = QStringLiteral("monochrome");
        printer.pageRanges = {{1, 2}, {5, 5}};
        printer.numberUp = 4;
        printer.mediaSource = QStringLiteral("tray-1");
        // "-o print-quality=high" arrives as quality 5, the same number the capabilities use for
        // high.
        printer.quality = 5;
        printer.extra = {{QStringLiteral("output-bin"), QStringLiteral("face-down")}};
        QCOMPARE(request->printerOptions, printer);
        dv::PageSetupChanges setup;
        setup.paper = QPageSize(QPageSize::Letter);
        setup.orientation = QPageLayout::Landscape;
        // The command line gives 10,20,30,40 as top, right, bottom, left, while QMarginsF takes
        // left, top, right, bottom, so left 40, top 10, right 20, bottom 30 becomes QMarginsF(40,
        // 10, 20, 30).
        setup.marginsMm = QMarginsF(40, 10, 20, 30); // left, top, right, bottom
        setup.scalePercent = 80;
        setup.headerFooter = false;
        setup.backgrounds = false;
        QCOMPARE(request->pageSetupChanges, setup);
        // What the journal keeps reads back the same.
        QCOMPARE(dv::PageSetupChanges::fromJson(setup.toJson()), setup);
        // withPrintout adds both parts to a settings object, and the journal readers must get back
        // the same printer options and page setup from it.
        const QJsonObject settings = dv::withPrintout(QJsonObject {}, printer, setup);
        QCOMPARE(dv::journalPrinterOptions(settings), printer);
        QCOMPARE(dv::journalPageSetupChanges(settings), setup);
    }

    // The message column is a prefix of the error, so the rows for paper and margins check only
    // the opening words; the PDF row shows the refused flags listed in a fixed order, --copies
    // before --sides, though --sides came first on the line.
    void commandLine_refusesBadOrMisplacedOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QString page = QStringLiteral("page.html");
        const QString printAll = QStringLiteral("--print-all");
        QTest::newRow("copies not a number") << QStringList {printAll, "--copies", "two", page}
                                             << "--copies takes a whole number from 1 to 999999, not \"two\".";
        QTest::newRow("sides unknown") << QStringList {printAll, "--sides", "both",
            page} << "--sides takes one-sided, two-sided-long-edge, two-sided-short-edge, not \"both\".";
        QTest::newRow("colour and monochrome") << QStringList {printAll, "--color", "--monochrome", page}
                                               << "Only one of --color and --monochrome may be given.";
        QTest::newRow("page ranges backwards") << QStringList {printAll, "--page-ranges", "5-2",
            page} << "--page-ranges takes sheets counted from 1, in rising order, such as 1-2,5, not \"5-2\".";
        QTest::newRow("-o without a value") << QStringList {printAll, "-o", "output-bin",
            page} << "-o takes NAME=VALUE, such as -o media-source=tray-1, not \"output-bin\".";
        // The same option given by its flag and through -o with a different value is refused, not
        // settled by order.
        QTest::newRow("copies given twice") << QStringList {printAll, "--copies", "2", "-o", "copies=3", page}
                                            << "copies is given twice, with different values.";
        QTest::newRow("quality unknown") << QStringList {printAll, "-o", "print-quality=best", page}
                                         << "-o print-quality takes draft, normal or high (3, 4 or 5), not \"best\".";
        QTest::newRow("paper unknown") << QStringList {printAll, "--paper", "A99", page}
                                       << "--paper takes a paper name";
        QTest::newRow("margins three") << QStringList {printAll, "--margins", "10,10,10", page}
                                       << "--margins takes four millimetre values";
        QTest::newRow("scale too small") << QStringList {printAll, "--scale", "5", page}
                                         << "--scale takes a whole number from 10 to 400, not \"5\".";
        QTest::newRow("scale and fit") << QStringList {printAll, "--scale", "50", "--fit-width", page}
                                       << "Only one of --scale and --fit-width may be given.";
        QTest::newRow("landscape and portrait") << QStringList {printAll, "--landscape", "--portrait", page}
                                                << "Only one of --landscape and --portrait may be given.";
        // Printer options need --print-all; the row checks the message that points to the window
        // instead.
        QTest::newRow("without print-all") << QStringList {
            "--copies", "2", page} << "--copies needs --print-all; the window has Printer Options and Page Setup.";
        QTest::newRow("with resume") << QStringList {printAll, "--resume", "--paper", "A5"}
                                     << "--resume goes on with the options its run began with; --paper cannot be given "
                                        "with it.";
        QTest::newRow("printer options to pdf")
            << QStringList {printAll, "--pdf", "out.pdf", "--sides", "two-sided-long-edge", "--copies", "2", page}
            << "A run to PDF files cannot use --copies, --sides: only a printer can "
               "do that.";
    }
    void commandLine_refusesBadOrMisplacedOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QString error;
        // Parsing must fail and fill the error, whose start must then match the row.
        QVERIFY(!parse(options, &error));
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }

    // Page ranges are the one printer option a PDF run takes: with --pdf-dir they are accepted and
    // kept in printerOptions, and "2" is read as the span {2, 2}.
    void commandLine_pageRangesGoToPdfOutputs()
    {
        QString error;
        const auto request
            = parse({QStringLiteral("--print-all"), QStringLiteral("--pdf-dir"), QStringLiteral("out"),
                        QStringLiteral("--page-ranges"), QStringLiteral("2"), QStringLiteral("page.html")},
                &error);
        QVERIFY2(request, qPrintable(error));
        QCOMPARE(request->printerOptions.pageRanges, (QList<PageRange> {{2, 2}}));
    }
};

QTEST_MAIN(TestPrinterOptions)
#include "tst_printeroptions.moc"
