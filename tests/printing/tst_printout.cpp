// What reaches the printer, through the real engine and the private CUPS scheduler:
// the header and footer on every sheet (and none when switched off), the page
// setup's paper, orientation, margins and backgrounds, and a preview that shows
// and prints the very PDF that Print All sends. Needs the private_cups fixture.
#include "enginefixture.h"
#include "modal.h"
#include "pagesetup.h"
#include "pdfstamp.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <functional>

using dv::test::whenModal;
using dv::test::PrivateCups;
using dv::test::token;
using Fixture = dv::test::EngineFixture;

namespace {

// A local page titled title showing marker; tall ones run over several sheets.
QString titledPage(
    Fixture& f, const QString& marker, const QString& title, bool tall = false, const QString& bodyStyle = QString())
{
    // The file is named after the marker in the fixture's own folder, and its path is what each
    // test puts in the page list and looks print jobs up by.
    const QString path = f.dir.filePath(marker + QStringLiteral(".html"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The four placeholders take the title, the body's style, the marker as the heading and, only
    // for a tall page, a 3000 px spacer with a closing line, which pushes the page past one sheet.
    file.write(
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                       "<body style=\"%2\"><h1>%3</h1>%4</body></html>")
            .arg(title, bodyStyle, marker,
                tall ? QStringLiteral("<div style=\"height: 3000px\"></div><p>end of %1</p>").arg(marker) : QString())
            .toUtf8());
    return path;
}

// Gives a job's PDF as bytes for the page counter and the renderer.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The date as the system locale writes it in short form, which is the form the stamped header or
// footer is checked against.
QString today()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

// Starts from the defaults, lets change edit a copy and saves that to the fixture's registry with
// the defaults passed too; a failed save marks the test failed.
void storeSetup(Fixture& f, const std::function<void(dv::PageSetup&)>& change)
{
    const dv::PageSetup defaults = dv::defaultPageSetup();
    dv::PageSetup setup = defaults;
    change(setup);
    QVERIFY(dv::savePageSetup(f.registry, setup, defaults));
}

QImage firstPage(const QByteArray& pdf, QSizeF* points = nullptr)
{
    // QBuffer needs a non-const array, hence the copy. Rendering at the page's size in points
    // gives one pixel per point, so an A4 sheet of about 595 by 842 points becomes a 595 by 842
    // image; points, when given, receives that same size.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (points)
        *points = document.pagePointSize(0);
    // Rendered pages are transparent where nothing is drawn: show them on white paper.
    const QImage drawn = document.render(0, document.pagePointSize(0).toSize());
    // Drawing the render onto a white RGB32 image flattens its transparency, so an empty spot
    // reads as white rather than as transparent black.
    QImage paper(drawn.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, drawn);
    return paper;
}

// The box of the first word on the first page that equals text, in points.
QRectF wordBox(const QString& pdfPath, const QString& text)
{
    QProcess p;
    // With -bbox, pdftotext writes one word element with its box for each word; -l 1 stops after
    // the first page, and - sends it all to standard output.
    p.start(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), pdfPath, QStringLiteral("-")});
    p.waitForFinished(30000);
    // The text is escaped so that dots or other regex characters in it match only themselves; the
    // four groups are xMin, yMin, xMax and yMax.
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                 "yMax=\"([\\d.]+)\">%1</word>")
                                      .arg(QRegularExpression::escape(text)));
    const QRegularExpressionMatch m = word.match(QString::fromUtf8(p.readAllStandardOutput()));
    // No match, including when the tool could not run, gives a null rectangle at 0,0 with no width
    // or height.
    if (!m.hasMatch())
        return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

} // namespace

// Each slot builds its own fixture and reads its jobs back from the private scheduler.
class TestPrintout : public QObject {
    Q_OBJECT

private slots:
    // An empty server address means there is no private scheduler to send jobs to, so the whole
    // case stops here rather than each test failing on its own.
    void initTestCase() { QVERIFY2(!PrivateCups().server().isEmpty(), "the private_cups fixture is not running"); }

    void printAll_headerAndFooter_onEverySheetUnlessSwitchedOff_data()
    {
        QTest::addColumn<bool>("headerFooter");
        QTest::newRow("on, as by default") << true;
        QTest::newRow("switched off") << false;
    }

    void printAll_headerAndFooter_onEverySheetUnlessSwitchedOff()
    {
        // Only the switched-off row stores a setup; the other runs on the default, which has the
        // header and footer on.
        QFETCH(bool, headerFooter);
        Fixture f;
        if (!headerFooter)
            storeSetup(f, [](dv::PageSetup& s) { s.headerFooter = false; });
        const QString shortMarker = token(), tallMarker = token();
        const QString shortTitle = QStringLiteral("Title of ") + shortMarker;
        const QString tallTitle = QStringLiteral("Title of ") + tallMarker;
        const QStringList entries {titledPage(f, shortMarker, shortTitle), titledPage(f, tallMarker, tallTitle, true)};
        f.setPages(entries);
        f.printAll();

        const QList<PrivateCups::Job> jobs = f.jobsFor(entries);
        QCOMPARE(jobs.size(), 2);
        const QStringList titles {shortTitle, tallTitle};
        const QStringList markers {shortMarker, tallMarker};
        for (int i = 0; i < 2; ++i) {
            // The sheet count comes from the job itself, so the footer is checked against the real
            // total: for a one-sheet page both strings are Page 1 of 1, for a three-sheet one Page
            // 1 of 3 and Page 3 of 3.
            const int sheets = dv::pdfPageCount(fileBytes(jobs[i].pdfPath));
            // Entry 1 is the tall page, whose 3000 px spacer needs at least two sheets.
            QVERIFY(sheets >= (i == 1 ? 2 : 1));
            const QString text = PrivateCups::pdfText(jobs[i].pdfPath);
            QVERIFY2(text.contains(markers[i]), qPrintable(text));
            const QStringList stamped {titles[i], QStringLiteral("Page 1 of %1").arg(sheets),
                QStringLiteral("Page %1 of %1").arg(sheets), entries[i], today()};
            for (const QString& s : stamped) {
                if (headerFooter)
                    QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" missing from: ") + text));
                else
                    QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" printed: ") + text));
            }
            // This catches a footer whose total differs from the counted sheets, which the exact
            // strings above would miss.
            if (!headerFooter)
                QVERIFY(!text.contains(QStringLiteral("Page 1 of")));
            // The page's text is still text in embedded fonts, not a picture of it.
            QProcess fonts;
            fonts.start(QStringLiteral("pdffonts"), {jobs[i].pdfPath});
            QVERIFY(fonts.waitForFinished(30000));
            const QStringList rows = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n'));
            // pdffonts prints one row per font with yes or no in its embedded column; at least one
            // row must contain yes.
            QVERIFY2(rows.filter(QStringLiteral(" yes ")).size() >= 1, qPrintable(rows.join(QLatin1Char('\n'))));
        }
        // One closing message for the whole run, not one per page.
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Successfully completed."));
    }

    void printAll_landscapeAndOwnMargin_reachTheJob()
    {
        Fixture f;
        dv::PageSetup chosen;
        // chosen keeps the edited setup, so the expected sheet size comes from the same layout the
        // program builds from it.
        storeSetup(f, [&chosen](dv::PageSetup& s) {
            s.orientation = QPageLayout::Landscape;
            s.marginsMm.setLeft(40);
            chosen = s;
        });
        const QString marker = token();
        const QStringList entries {titledPage(f, marker, marker)};
        f.setPages(entries);
        f.printAll();
        const QList<PrivateCups::Job> jobs = f.jobsFor(entries);
        QCOMPARE(jobs.size(), 1);

        QSizeF size;
        firstPage(fileBytes(jobs[0].pdfPath), &size);
        const QSizeF expected = dv::sheetLayout(chosen).fullRect(QPageLayout::Point).size();
        QVERIFY2(size.width() > size.height(), "not landscape");
        // Each side must be within 1 point of the layout's full sheet size.
        QVERIFY(qAbs(size.width() - expected.width()) < 1 && qAbs(size.height() - expected.height()) < 1);
        // The heading starts at the margin (plus the page's own few points of body margin).
        const QRectF heading = wordBox(jobs[0].pdfPath, marker);
        // 40 mm in points is 40 × 72 / 25.4 ≈ 113.4, so the heading's left edge must fall between
        // about 112.4 and 133.4 points.
        const double margin = 40 * 72 / 25.4;
        QVERIFY2(heading.left() > margin - 1 && heading.left() < margin + 20,
            qPrintable(QStringLiteral("heading at %1 pt").arg(heading.left())));
    }

    void printAll_backgrounds_followThePageSetup_data()
    {
        QTest::addColumn<bool>("backgrounds");
        QTest::newRow("printed, as by default") << true;
        QTest::newRow("left out") << false;
    }

    void printAll_backgrounds_followThePageSetup()
    {
        QFETCH(bool, backgrounds);
        Fixture f;
        if (!backgrounds)
            storeSetup(f, [](dv::PageSetup& s) { s.backgrounds = false; });
        const QString marker = token();
        // A blue body fills the whole page, so the centre of the first sheet is blue exactly when
        // backgrounds print.
        const QStringList entries {titledPage(f, marker, marker, false, QStringLiteral("background: #0000ff"))};
        f.setPages(entries);
        f.printAll();
        const QList<PrivateCups::Job> jobs = f.jobsFor(entries);
        QCOMPARE(jobs.size(), 1);
        const QImage page = firstPage(fileBytes(jobs[0].pdfPath));
        const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
        QCOMPARE(middle == QColor(Qt::blue), backgrounds);
        // With backgrounds left out, the centre must be the white paper firstPage lays under the
        // render, not some other colour.
        QVERIFY(backgrounds || middle == QColor(Qt::white));
    }

    // The engine takes a new zoom a while after it is asked for it, and the window's
    // zoom changes as it resizes or as the printer's paper becomes known, just as a
    // page loads: the page is measured for print only once it has its width, not
    // shrunk for the wider window it had for a moment.
    void printAll_pageZoomedAsItLoads_printsAtTheSheetsWidth()
    {
        Fixture f;
        const QString marker = token();
        const QString entry = titledPage(f, marker, marker, true);
        f.setPages({entry});
        // This first run, with no zoom meddled with, gives the job the second run is measured
        // against.
        f.printAll();
        QList<PrivateCups::Job> jobs = f.jobsFor({entry});
        QCOMPARE(jobs.size(), 1);

        int zoomed = 0;
        auto* views = f.form->findChild<QStackedWidget*>(QStringLiteral("browserStack"));
        QVERIFY(views);
        // Every view in the browser stack gets the handlers, so whichever one the run loads into
        // is zoomed to 0.25 both as its load starts and as it ends; zoomed counts the calls to
        // show that they ran.
        for (QWebEngineView* view : views->findChildren<QWebEngineView*>()) {
            QWebEnginePage* page = view->page();
            const auto zoomOut = [page, &zoomed] {
                ++zoomed;
                page->setZoomFactor(0.25);
            };
            // The page is the connections' context, so they go when the page is destroyed.
            QObject::connect(page, &QWebEnginePage::loadStarted, page, zoomOut);
            QObject::connect(page, &QWebEnginePage::loadFinished, page, zoomOut);
        }
        f.printAll();
        QVERIFY(zoomed > 0);
        // The second run's job is polled for up to 30 s, reassigning jobs each time, until two are
        // listed under the entry.
        QVERIFY(QTest::qWaitFor([&] { return (jobs = f.cups.jobsTitled({entry})).size() >= 2; }, 30000));
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(dv::pdfPageCount(fileBytes(jobs[1].pdfPath)), dv::pdfPageCount(fileBytes(jobs[0].pdfPath)));
        // The same sheet count and the same heading height mean the page printed at the sheet's
        // width, not at the 0.25 zoom.
        QCOMPARE(wordBox(jobs[1].pdfPath, marker).height(), wordBox(jobs[0].pdfPath, marker).height());
    }

    void printPreview_showsTheJobsSheets_andPrintsTheSamePdf_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << false;
        QTest::newRow("landscape") << true;
    }

    void printPreview_showsTheJobsSheets_andPrintsTheSamePdf()
    {
        QFETCH(bool, landscape);
        Fixture f;
        if (landscape)
            storeSetup(f, [](dv::PageSetup& s) { s.orientation = QPageLayout::Landscape; });
        const QString marker = token();
        const QString entry = titledPage(f, marker, QStringLiteral("Preview of ") + marker, true);
        f.setPages({entry});
        f.printAll();
        QList<PrivateCups::Job> jobs = f.jobsFor({entry});
        QCOMPARE(jobs.size(), 1);
        const int sheets = dv::pdfPageCount(fileBytes(jobs[0].pdfPath));
        // At least two sheets, so the preview has more than one page to show.
        QVERIFY(sheets >= 2);

        // -1 fails the comparison with sheets if the dialog never appears; shownOrientation starts
        // at the portrait row's expected value, so only the shown count proves the dialog was seen
        // in that row.
        int shown = -1;
        QPageLayout::Orientation shownOrientation = QPageLayout::Portrait;
        bool printed = false;
        whenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* dialog) {
            shown = dialog->findChild<QPrintPreviewWidget*>()->pageCount();
            shownOrientation = dialog->findChild<QPrintPreviewWidget*>()->orientation();
            for (QAction* action : dialog->findChildren<QAction*>()) {
                // The Print action is found by its translated text and triggered; with no such
                // action the dialog is rejected, printed stays false and the check below fails.
                if (action->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print")) {
                    printed = true;
                    action->trigger();
                    return;
                }
            }
            dialog->reject();
        });
        // Any modal dialog still open after 60 s is rejected so that a stuck dialog cannot hang
        // the test; with the form as context, the timer is dropped if the form goes first.
        QTimer::singleShot(60000, f.form.get(), [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        f.previewCurrent();
        QVERIFY(printed);
        QCOMPARE(shown, sheets);
        QCOMPARE(shownOrientation, landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

        QVERIFY(QTest::qWaitFor([&] { return (jobs = f.cups.jobsTitled({entry})).size() >= 2; }, 30000));
        QCOMPARE(jobs.size(), 2); // one job from the preview, named as Print All names it
        QCOMPARE(dv::pdfPageCount(fileBytes(jobs[1].pdfPath)), sheets);
        // The preview's job carries the same text as Print All's job, which checks that it printed
        // the same PDF.
        QCOMPARE(PrivateCups::pdfText(jobs[1].pdfPath), PrivateCups::pdfText(jobs[0].pdfPath));
        QCOMPARE(f.dialogs.messages.size(), 1); // Print All's closing message only
    }
};

int main(int argc, char* argv[])
{
    PrivateCups().select();
    // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect when set
    // before QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPrintout test;
    // Lets QFINDTESTDATA look for data relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printout.moc"
