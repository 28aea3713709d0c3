// Pages as the web writes them, printed through the real engine and the private
// CUPS scheduler: bars a page keeps in view print once, lines are whole at sheet
// breaks, and a page of hundreds of sheets gets the time it needs. Read back with
// pdftotext's word boxes. Needs the private_cups fixture.
#include "enginefixture.h"
#include "pdfwords.h"
#include "pagesetup.h"
#include "pdfstamp.h"
#include "webenginebrowser.h"

#include <QRegularExpression>
#include <QStackedWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using dv::test::PrivateCups;
using dv::test::Sheet;
using dv::test::Word;
using dv::test::count;
using dv::test::cutWords;
using dv::test::sheetsOf;
using dv::test::token;
using Fixture = dv::test::EngineFixture;

namespace {

// The content box of the sheets the fixture's page setup prints.
QRectF contentBox(Fixture& f)
{
    return dv::sheetLayout(dv::loadPageSetup(f.registry, dv::defaultPageSetup())).paintRect(QPageLayout::Point);
}

QString writePage(Fixture& f, const QString& name, const QString& head, const QString& body)
{
    const QString path = f.dir.filePath(name + QStringLiteral(".html"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Titled apart from the name, whose count in the printout tells lost and doubled lines.
    file.write(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fixture</title>%1</head>"
                              "<body>%2</body></html>")
                   .arg(head, body)
                   .toUtf8());
    return path;
}

// Prints entry alone and reads its sheets back; none when it did not print as one job.
QList<Sheet> printedAlone(Fixture& f, const QString& entry)
{
    f.setPages({entry});
    f.printAll();
    const QList<PrivateCups::Job> jobs = f.jobsFor({entry});
    return jobs.size() == 1 ? sheetsOf(jobs[0].pdfPath) : QList<Sheet>();
}

QString lines(const QString& marker, int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("<p>%1 line %2 of a text that runs over several sheets</p>").arg(marker).arg(i);
    return text;
}

QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return result;
}

} // namespace

class TestPageFidelity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!PrivateCups().server().isEmpty(), "the private_cups fixture is not running"); }

    void fixedBars_printOnceWhereTheyStand_unlessSwitchedOff_data()
    {
        QTest::addColumn<bool>("once");
        QTest::newRow("once, as by default") << true;
        QTest::newRow("on every sheet, as browsers print them") << false;
    }

    // A narrow layout's bar, fixed by a rule within a media query as real manuals do,
    // one fixed by its own style attribute, and a sticky heading.
    void fixedBars_printOnceWhereTheyStand_unlessSwitchedOff()
    {
        QFETCH(bool, once);
        Fixture f;
        if (!once) {
            dv::PageSetup setup = dv::defaultPageSetup();
            setup.fixedBarsOnce = false;
            QVERIFY(dv::savePageSetup(f.registry, setup, dv::defaultPageSetup()));
        }
        const QString marker = token();
        const QString entry = writePage(f, marker,
            QStringLiteral("<style>@media (max-width: 5000px) { .bar { position: fixed; top: 0; left: 0; right: 0;"
                           " height: 40px; background: white; font-size: 20px } }"
                           " .side { position: sticky; top: 0; background: white }</style>"),
            QStringLiteral("<div class=\"bar\">FIXEDBAR</div>"
                           "<div style=\"position: fixed; bottom: 0; background: white\">INLINEBAR</div>"
                           "<h2 class=\"side\">STICKYBAR</h2>")
                + lines(marker, 150));
        const QList<Sheet> sheets = printedAlone(f, entry);
        QVERIFY(!sheets.isEmpty());
        QVERIFY(sheets.size() >= 3);
        if (!once) {
            QCOMPARE(count(sheets, QStringLiteral("FIXEDBAR")), sheets.size());
            return;
        }
        for (const QString& bar :
            {QStringLiteral("FIXEDBAR"), QStringLiteral("INLINEBAR"), QStringLiteral("STICKYBAR")})
            QVERIFY2(
                count(sheets, bar) == 1, qPrintable(bar + QStringLiteral(" printed %1 times").arg(count(sheets, bar))));
        // The bar lies over no text, and every line printed.
        for (const Word& bar : sheets[0]) {
            if (bar.text != QLatin1String("FIXEDBAR"))
                continue;
            for (const Word& w : sheets[0])
                QVERIFY2(
                    &w == &bar || !w.box.intersects(bar.box), qPrintable(w.text + QStringLiteral(" under the bar")));
        }
        QCOMPARE(count(sheets, marker), 150);
        // The screen shows the page as it was.
        auto* views = f.form->findChild<QStackedWidget*>(QStringLiteral("browserStack"));
        QVERIFY(views);
        QWebEnginePage* page = qobject_cast<QWebEngineView*>(views->currentWidget())->page();
        QCOMPARE(evaluate(page, QStringLiteral("getComputedStyle(document.querySelector('.bar')).position")).toString(),
            QStringLiteral("fixed"));
    }

    // The engine cuts lines through at sheet breaks in a flex or grid container with
    // space above its item (padding, a border, the item's margin), as a manual's
    // narrow layout padded below its fixed bar has: the rows with that space cut
    // lines unless the print is prepared for it; the others keep plain layouts whole.
    void linesAtSheetBreaks_areWhole_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("plain blocks") << QString();
        QTest::newRow("flex container") << QStringLiteral(".document { display: flex }");
        QTest::newRow("flex column") << QStringLiteral(".document { display: flex; flex-direction: column }");
        QTest::newRow("grid") << QStringLiteral(".document { display: grid }");
        QTest::newRow("flex page layout padded above")
            << QStringLiteral(".document { display: flex; padding-top: 40px }");
        QTest::newRow("flex column, its item's margin above")
            << QStringLiteral(".document { display: flex; flex-direction: column } .body { margin-top: 40px }");
        QTest::newRow("grid with a border above")
            << QStringLiteral(".document { display: grid; border-top: 40px solid white }");
        QTest::newRow("flex body padded above") << QStringLiteral("body { display: flex; padding-top: 40px }");
        QTest::newRow("flex root padded above") << QStringLiteral("html { display: flex; padding-top: 40px }");
    }

    void linesAtSheetBreaks_areWhole()
    {
        QFETCH(QString, style);
        Fixture f;
        const QString marker = token();
        const QString entry = writePage(f, marker,
            QStringLiteral("<style>%1 p { font-size: 15px; margin: 0.45em 0 }</style>").arg(style),
            QStringLiteral("<div class=\"document\"><div class=\"body\">%1</div></div>").arg(lines(marker, 300)));
        const QList<Sheet> sheets = printedAlone(f, entry);
        QVERIFY(!sheets.isEmpty());
        QVERIFY(sheets.size() >= 4);
        const QStringList cut = cutWords(sheets, contentBox(f));
        QVERIFY2(cut.isEmpty(),
            qPrintable(QStringLiteral("%1 words cut: ").arg(cut.size()) + cut.mid(0, 10).join(QLatin1String(", "))));
        QCOMPARE(count(sheets, marker), 300);
    }

    // Page layouts that set a sidebar beside the text, or cards in a row, keep them side
    // by side on paper, and their lines whole; a page that scrolls inside a box of the
    // window's height prints all of it.
    void sideBySideLayouts_staySideBySide_withWholeLines_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("flex row") << QStringLiteral(".layout { display: flex; gap: 24px } .side { width: 180px; flex: none }"
                                                    " .main { flex: 1; min-width: 0 }")
                                  << false;
        QTest::newRow("grid of two columns")
            << QStringLiteral(".layout { display: grid; grid-template-columns: 180px 1fr; column-gap: 2em }") << false;
        QTest::newRow("flex row, right to left")
            << QStringLiteral(".layout { display: flex; direction: rtl } .side { width: 180px; flex: none }"
                              " .main { flex: 1; min-width: 0 }")
            << true;
        QTest::newRow("app shell scrolling inside the window")
            << QStringLiteral(".layout { display: flex; height: 100vh } .side { width: 180px; flex: none }"
                              " .main { flex: 1; min-width: 0; overflow-y: auto }")
            << false;
    }

    void sideBySideLayouts_staySideBySide_withWholeLines()
    {
        QFETCH(QString, style);
        QFETCH(bool, rightToLeft);
        Fixture f;
        const QString marker = token();
        const QString entry = writePage(f, marker,
            QStringLiteral("<style>%1 p { font-size: 15px; margin: 0.45em 0 }</style>").arg(style),
            QStringLiteral("<div class=\"layout\"><nav class=\"side\">SIDEBAR first</nav><main class=\"main\">%1</main></div>")
                .arg(lines(marker, 300)));
        const QList<Sheet> sheets = printedAlone(f, entry);
        QVERIFY(!sheets.isEmpty());
        const QStringList cut = cutWords(sheets, contentBox(f));
        QVERIFY2(cut.isEmpty(),
            qPrintable(QStringLiteral("%1 words cut: ").arg(cut.size()) + cut.mid(0, 10).join(QLatin1String(", "))));
        QCOMPARE(count(sheets, marker), 300);
        const Word side = dv::test::find(sheets, QStringLiteral("SIDEBAR"));
        const Word text = dv::test::find(sheets, marker);
        QVERIFY2(side.box.bottom() > text.box.top() && side.box.top() < text.box.bottom() + 40,
            "the sidebar is not beside the text");
        QVERIFY(rightToLeft ? side.box.left() > text.box.right() : side.box.right() < text.box.left());
    }

    // Lines in boxes the engine would not break across sheets: cards laid out as flex
    // columns, a table's rows under a head it repeats, a table in a frame that
    // scrolls (narrow and wide); and a menu drawer held off to the side takes no sheet.
    // Code and tables as documentation themes print them: a copy button over a code
    // block's corner, a table kept on one line per cell inside a frame that scrolls
    // across. Every word prints, inside the sheet, on no sheet left empty, and none
    // lies over another.
    void codeAndTables_everyWordPrintsClearOfTheOthers_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("body");
        // Names longer than a line, which must print whole, if broken over lines.
        QTest::addColumn<QStringList>("names");
        // Every line and cell ends in END: a word cut off at a frame's side is lost.
        QString wide, table;
        for (int i = 1; i <= 30; ++i)
            wide += QStringLiteral("WORD_%1(first, second, third, fourth, fifth, sixth, seventh, eighth, ninth, tenth,"
                                   " eleventh, twelfth) END\n").arg(i);
        for (int i = 1; i <= 30; ++i)
            table += QStringLiteral("<tr><td>WORD cell %1 holds a sentence of several words END</td>"
                                    "<td>WORD and the next cell holds another sentence END</td></tr>").arg(i);
        QTest::newRow("copy button over a code block's corner")
            << QStringLiteral(".code { position: relative } .code pre { overflow: auto; margin: 0 }"
                              " .copy { position: absolute; top: 0; right: 0; padding: 4px 60px; background: #eee }")
            << QStringLiteral("<div class=\"code\"><span class=\"copy\">COPY</span><pre>%1</pre></div>").arg(wide)
            << QStringList();
        QTest::newRow("table one line a cell in a frame that scrolls")
            << QStringLiteral(".frame { overflow-x: auto } td { white-space: nowrap; padding: 0 1em }")
            << QStringLiteral("<div class=\"frame\"><table>%1</table></div>").arg(table) << QStringList();
        // An index of dotted names, as documentation generators write one.
        QString index;
        QStringList names;
        for (int column = 0; column < 2; ++column) {
            index += QStringLiteral("<td style=\"width: 33%; vertical-align: top\"><ul>");
            for (int i = 1; i <= 12; ++i) {
                names << QStringLiteral("(package.processors.CallsiteParameterAdder.filename_%1_%2)").arg(column).arg(i);
                index += QStringLiteral("<li>WORD_%1 (attribute) END</li><li>%2 END</li>").arg(i).arg(names.last());
            }
            index += QStringLiteral("</ul></td>");
        }
        QTest::newRow("index of names longer than its columns in a frame that scrolls")
            << QStringLiteral(".frame { overflow-x: auto }")
            << QStringLiteral("<div class=\"frame\"><table style=\"width: 100%\"><tr>%1</tr></table></div>").arg(index)
            << names;
    }

    void codeAndTables_everyWordPrintsClearOfTheOthers()
    {
        QFETCH(QString, style);
        QFETCH(QString, body);
        QFETCH(QStringList, names);
        Fixture f;
        const QString entry = writePage(f, token(), QStringLiteral("<style>%1</style>").arg(style), body);
        const QList<Sheet> sheets = printedAlone(f, entry);
        QVERIFY(!sheets.isEmpty());
        const QRectF box = contentBox(f);
        const QStringList cut = cutWords(sheets, box);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.mid(0, 10).join(QLatin1String(", "))));
        QCOMPARE(int(wordsStarting(sheets, QStringLiteral("WORD")).size()), int(body.count(QStringLiteral("WORD"))));
        QCOMPARE(count(sheets, QStringLiteral("END")), int(body.count(QStringLiteral("END"))));
        QString printed;
        for (const Sheet& sheet : sheets)
            for (const Word& w : sheet)
                printed += w.text;
        for (const QString& name : names)
            QVERIFY2(printed.contains(name), qPrintable(name + QStringLiteral(" is not printed whole")));
        for (int n = 0; n < sheets.size(); ++n) {
            int inside = 0;
            for (const Word& w : sheets[n]) {
                QVERIFY2(w.box.right() <= box.right() + 1, qPrintable(w.text + QStringLiteral(" past the right edge")));
                inside += box.contains(w.box.center()) ? 1 : 0;
                for (const Word& other : sheets[n]) {
                    const QRectF both = w.box.intersected(other.box);
                    QVERIFY2(&w == &other || both.width() * both.height() < 0.3 * w.box.width() * w.box.height(),
                        qPrintable(w.text + QStringLiteral(" lies over ") + other.text));
                }
            }
            QVERIFY2(inside > 0, qPrintable(QStringLiteral("sheet %1 is empty").arg(n + 1)));
        }
    }

    void cardsTablesAndDrawers_printWhole_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("body");
        QString cards, rows;
        for (int i = 1; i <= 40; ++i)
            cards += QStringLiteral("<div class=\"card\"><p>CARD line one of card %1</p><p>CARD line two</p>"
                                    "<p>CARD line three</p><p>CARD line four</p></div>").arg(i);
        for (int i = 1; i <= 150; ++i)
            rows += QStringLiteral("<tr><td>CARD row %1</td><td>a cell</td></tr>").arg(i);
        const QString table = QStringLiteral("<table><thead><tr><th>head</th><th>second</th></tr></thead><tbody>%1</tbody></table>").arg(rows);
        QTest::newRow("cards as flex columns")
            << QStringLiteral(".card { display: flex; flex-direction: column; border: 1px solid; padding: 8px }") << cards;
        QTest::newRow("table with a head") << QString() << table;
        QTest::newRow("table in a frame that scrolls") << QStringLiteral(".frame { overflow: auto }")
                                                       << QStringLiteral("<div class=\"frame\">%1</div>").arg(table);
        QTest::newRow("wide table in a frame that scrolls")
            << QStringLiteral(".frame { overflow-x: auto } td + td { min-width: 2000px }")
            << QStringLiteral("<div class=\"frame\">%1</div>").arg(table);
        QTest::newRow("drawer held off to the side")
            << QStringLiteral(".drawer { position: fixed; top: 0; left: -320px; width: 300px; height: 100%; display: flex;"
                              " flex-direction: column }")
            << QStringLiteral("<aside class=\"drawer\">DRAWER menu</aside>%1").arg(cards);
    }

    void cardsTablesAndDrawers_printWhole()
    {
        QFETCH(QString, style);
        QFETCH(QString, body);
        Fixture f;
        const QString entry = writePage(f, token(), QStringLiteral("<style>%1 p { margin: 0.3em 0 }</style>").arg(style), body);
        const QList<Sheet> sheets = printedAlone(f, entry);
        QVERIFY(!sheets.isEmpty());
        const QStringList cut = cutWords(sheets, contentBox(f));
        QVERIFY2(cut.isEmpty(),
            qPrintable(QStringLiteral("%1 words cut: ").arg(cut.size()) + cut.mid(0, 10).join(QLatin1String(", "))));
        QCOMPARE(count(sheets, QStringLiteral("CARD")), body.count(QStringLiteral("CARD")));
        QCOMPARE(count(sheets, QStringLiteral("DRAWER")), 0);
    }

    // The render process of a page of hundreds of sheets answers at once but takes
    // long to print: it is busy, not hung, and gets the time its sheets need.
    void bigPage_printsInFull_pastTheBoundForAHungRenderer()
    {
        AppParts parts;
        parts.pageSourceFactory = [](QWidget* parent) {
            auto browser = std::make_unique<dv::WebEngineBrowser>(parent);
            browser->setRenderTimeoutMs(1000);
            return browser;
        };
        Fixture f(60000, parts);
        const QString marker = token();
        const QString entry
            = writePage(f, marker, QString(), lines(marker, 12000) + QStringLiteral("<p>END-OF-PAGE</p>"));
        f.setPages({entry});
        f.printAll();
        const QList<PrivateCups::Job> jobs = f.jobsFor({entry});
        QCOMPARE(jobs.size(), 1);
        QVERIFY2(f.logLines().isEmpty(), qPrintable(f.logLines().join(QLatin1Char('\n'))));
        const QByteArray pdf = [&] {
            QFile file(jobs[0].pdfPath);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        const int sheets = dv::pdfPageCount(pdf);
        QVERIFY2(sheets >= 300, qPrintable(QString::number(sheets)));
        QVERIFY(PrivateCups::pdfText(jobs[0].pdfPath).contains(QStringLiteral("END-OF-PAGE")));
    }
};

int main(int argc, char* argv[])
{
    PrivateCups().select();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPageFidelity test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagefidelity.moc"
