// Pages as a reader sees them, printed through the real engine and the private CUPS
// scheduler: the printed width is the width the page was laid out at, pages loaded
// out of sight run as if in front, content that comes late or on scroll arrives,
// and pop-ups stay out of the way. Each habit of today's web is a page of a small
// site on loopback; a run prints all of them, at delay 0 and 1, with 1, 2 and 4
// pages at once. Read back with pdftotext. Needs the private_cups fixture.
#include "enginefixture.h"
#include "pageserver.h"
#include "pagesetup.h"
#include "pdfwords.h"

#include <QSpinBox>
#include <QtTest>

#include <functional>

using dv::test::PageServer;
using dv::test::PrivateCups;
using dv::test::Sheet;
using dv::test::Word;
using dv::test::find;
using dv::test::named;
using dv::test::sheetsOf;
using dv::test::wordsStarting;
using Fixture = dv::test::EngineFixture;

namespace
{

QByteArray page(const QByteArray& head, const QByteArray& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Habit</title>"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        + head + "</head><body>" + body + "</body></html>";
}

// Builds `lines` paragraphs, each opening with the marker and its number, so article("POST", 5)
// gives the words POST1 to POST5. Counting words that start with the marker then shows whether
// every paragraph printed.
QByteArray article(const QByteArray& marker, int lines)
{
    QByteArray text;
    for (int i = 1; i <= lines; ++i)
        text += "<p>" + marker + QByteArray::number(i) + " is a line of the article a reader came for</p>";
    return text;
}

// The number of words of the printout that start with prefix.
int counted(const QList<Sheet>& sheets, const QString& prefix)
{
    // Narrows the list's size to int so counts compare directly with the expected numbers the
    // habits pass in.
    return int(wordsStarting(sheets, prefix).size());
}

// One job's printout: its sheets of positioned words read from the PDF, its plain text, and the
// content rectangle of the page setup that words must stay inside.
struct Printout {
    QList<Sheet> sheets;
    QString text;
    QRectF content;
};

// One habit: its page, and what is wrong with its printout (empty when nothing is).
struct Habit {
    QByteArray name;
    QByteArray html;
    // Returns an empty string when the printout is right, otherwise a short description that the
    // test reports after the habit's name.
    std::function<QString(const Printout&)> problem;
};

// Reports the found and expected counts together, so finding 11 of 12 lazy pictures reads "11 LAZY
// of 12".
QString expectCount(const Printout& p, const QString& prefix, int expected)
{
    const int n = counted(p.sheets, prefix);
    return n == expected ? QString() : QStringLiteral("%1 %2 of %3").arg(n).arg(prefix).arg(expected);
}

// Matches anywhere in the whole text, so "Loading" is also found inside a longer placeholder such
// as "Loading comments".
QString expectAbsent(const Printout& p, const QString& text)
{
    return p.text.contains(text) ? text + QStringLiteral(" printed") : QString();
}

// Words that reach past the content box's right edge.
QString pastRightEdge(const Printout& p)
{
    // Allows one unit of slack past the content edge for rounding, and names at most the first
    // eight offending words, in sheet order.
    QStringList past;
    for (const Sheet& sheet : p.sheets)
        for (const Word& w : sheet)
            if (w.box.right() > p.content.right() + 1)
                past << w.text;
    return past.isEmpty() ? QString() : QStringLiteral("past the right edge: ") + past.mid(0, 8).join(QLatin1Char(' '));
}

// Every argument has already been evaluated when the list is built, so the order only decides
// which problem gets reported, not which checks run.
QString firstOf(std::initializer_list<QString> problems)
{
    for (const QString& problem : problems)
        if (!problem.isEmpty())
            return problem;
    return {};
}

// Media queries every 10 px, the width scripts saw, and edges that show the width drawn.
QByteArray widthProbe()
{
    // Emits one rule and one span for each width from 300 to 1600 in steps of 10, 131 in all. Each
    // span shows only when the viewport is at least that wide, and the spans are in ascending
    // order, so the last MQ word printed is the widest query that matched. The edges row spans the
    // full body and the 300 px row gives the scale. At beforeprint the script writes innerWidth,
    // the visibility state and its frame count into the page.
    QByteArray rules, spans;
    for (int w = 300; w <= 1600; w += 10) {
        rules += "@media (min-width: " + QByteArray::number(w) + "px) { .mq" + QByteArray::number(w)
            + " { display: inline } }\n";
        spans += "<span class=\"mq mq" + QByteArray::number(w) + "\">MQ" + QByteArray::number(w) + " </span>";
    }
    return page("<style>body { margin: 0; font-size: 9px } .mq { display: none } " + rules
            + " .edges { display: flex; justify-content: space-between }</style>",
        "<div class=\"edges\"><span>EDGELEFT</span><span>EDGERIGHT</span></div>"
        "<div class=\"edges\" style=\"width: 300px\"><span>RULER0</span><span>RULER300</span></div>"
        "<p>"
            + spans
            + "</p><p id=\"seen\">nothing seen</p>"
              "<script>var frames = 0; (function f() { ++frames; requestAnimationFrame(f); })();"
              "addEventListener('beforeprint', function () { document.getElementById('seen').textContent ="
              " 'IW' + innerWidth + ' VIS' + document.visibilityState + ' RAF' + frames; });</script>");
}

QString widthProblem(const Printout& p)
{
    const QStringList matched = wordsStarting(p.sheets, QStringLiteral("MQ"));
    // mid(2) strips "MQ" from the last matched word. When no span printed, the value is 0.
    const int mq = matched.isEmpty() ? 0 : matched.last().mid(2).toInt();
    const Word left = find(p.sheets, QStringLiteral("EDGELEFT")), right = find(p.sheets, QStringLiteral("EDGERIGHT"));
    const Word ruler = find(p.sheets, QStringLiteral("RULER300"));
    // The scale below divides by the ruler's span, so a missing ruler stops the check before that
    // division.
    if (ruler.box.width() <= 0)
        return QStringLiteral("no ruler printed");
    // RULER0 and EDGELEFT both sit at the body's left edge because the body has no margin. The
    // scale is therefore 300 px over the ruler's printed span. If the ruler spans 225 points, that
    // is 1.333 px per point, and edges 600 points apart give a drawn width of 800 px.
    const double pxPerPt = 300.0 / (ruler.box.right() - left.box.left());
    const int drawn = qRound((right.box.right() - left.box.left()) * pxPerPt);
    // With no IW word, value(0) is an empty string and the width scripts saw reads as 0.
    const int seen = wordsStarting(p.sheets, QStringLiteral("IW")).value(0).mid(2).toInt();
    const QString said = QStringLiteral("media queries up to %1 px, drawn %2 px wide, scripts saw %3 px (%4)")
                             .arg(mq)
                             .arg(drawn)
                             .arg(seen)
                             .arg(wordsStarting(p.sheets, QStringLiteral("VIS")).join(QLatin1Char(' ')));
    // Queries come in steps of 10, so the widest match must lie within 10 px below the drawn
    // width. Drawn at 805 px, only MQ800 fits. Scripts must have seen within 2 px of the drawn
    // width, and the right edge must stay inside the content box.
    if (mq > drawn || mq < drawn - 10 || qAbs(seen - drawn) > 2 || right.box.right() > p.content.right() + 1)
        return said;
    // The page must report itself visible when printing began, not hidden as a page loaded out of
    // sight would.
    if (!p.text.contains(QStringLiteral("VISvisible")) || counted(p.sheets, QStringLiteral("RAF0")) > 0)
        return said + QStringLiteral(": the page was not live");
    return {};
}

QList<Habit> habits()
{
    // Each of the 12 blocks is 400 px tall, so most pictures start below the first screen. The
    // observer copies data-src into src only when a picture intersects the viewport, then writes
    // its mark once the picture loads. nextSibling reaches the span because no whitespace
    // separates it from the img.
    QByteArray lazyScroll, nativeLazy, tiles;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray n = QByteArray::number(i);
        lazyScroll += "<div style=\"height: 400px\"><img class=\"lazy\" data-src=\"/pic/scroll" + n
            + ".png\" width=\"40\" height=\"40\" data-mark=\"LAZY" + n + "-IN\"><span></span></div>";
        nativeLazy += "<div style=\"height: 400px\"><img loading=\"lazy\" src=\"/pic/native" + n
            + ".png\" width=\"40\" height=\"40\" onload=\"this.nextSibling.textContent = 'NATIVE" + n
            + "-IN'\"><span></span></div>";
    }
    // A tile gets its background and mark only when its box overlaps the viewport, checked at
    // start and on each scroll. All eight 500 px tiles therefore need the page scrolled through
    // them.
    for (int i = 1; i <= 8; ++i)
        tiles += "<div class=\"tile\" style=\"height: 500px\" data-n=\"" + QByteArray::number(i) + "\"></div>";
    // The order of this list fixes the order of entries, and the test pairs each habit with a job
    // by that index.
    return {
        {"width", widthProbe(), widthProblem},
        {"lazy-on-scroll",
            page({}, "<h1>Gallery</h1>" + lazyScroll
                    + "<script>var seen = new IntersectionObserver(function (es) { es.forEach(function (e) {"
                      " if (!e.isIntersecting) return; var img = e.target; seen.unobserve(img);"
                      " img.onload = function () { img.nextSibling.textContent = img.dataset.mark; };"
                      " img.src = img.dataset.src; }); });"
                      "document.querySelectorAll('img.lazy').forEach(function (i) { seen.observe(i); });</script>"),
            [](const Printout& p) { return expectCount(p, QStringLiteral("LAZY"), 12); }},
        {"native-lazy", page({}, "<h1>Pictures</h1>" + nativeLazy),
            [](const Printout& p) { return expectCount(p, QStringLiteral("NATIVE"), 12); }},
        {"backgrounds-on-scroll",
            page({}, "<h1>Tiles</h1>" + tiles
                    + "<script>function paint() { document.querySelectorAll('.tile:not(.set)').forEach(function (t) {"
                      " var r = t.getBoundingClientRect(); if (r.top < innerHeight && r.bottom > 0) {"
                      " t.classList.add('set'); t.style.backgroundImage = 'url(/pic/tile' + t.dataset.n + '.png)';"
                      " t.textContent = 'TILE' + t.dataset.n + '-SET'; } }); }"
                      "addEventListener('scroll', paint); paint();</script>"),
            [](const Printout& p) { return expectCount(p, QStringLiteral("TILE"), 8); }},
        {"chart-animated-on-load",
            page({}, "<h1>Sales</h1><div id=\"bar\" style=\"height: 20px; background: black; width: 0\"></div>"
                     "<p id=\"drawn\">CHART-0</p>"
                     "<script>onload = function () { var start = performance.now(); (function grow(t) {"
                     " var done = Math.min(1, (t - start) / 600);"
                     " document.getElementById('bar').style.width = (done * 300) + 'px';"
                     " document.getElementById('drawn').textContent = 'CHART-' + Math.round(done * 100);"
                     " if (done < 1) requestAnimationFrame(grow); })(start); };</script>"),
            [](const Printout& p) {
                // The bar grows over 600 ms from load and only CHART-100 passes. Otherwise the
                // printed value, such as CHART-42, is reported to show how far the animation got.
                return p.text.contains(QStringLiteral("CHART-100")) ? QString()
                                                                     : wordsStarting(p.sheets, QStringLiteral("CHART")).join(' ');
            }},
        {"app-route",
            page({}, "<div id=\"app\">Loading\u2026</div>"
                     "<script>onload = function () { setTimeout(function () {"
                     " var route = location.hash.slice(2) || 'home';"
                     " fetch('/late/100/ROUTE-' + route.replace('/', '-')).then(function (r) { return r.text(); })"
                     " .then(function (t) { document.getElementById('app').textContent = t; }); }, 300); };</script>"),
            [](const Printout& p) {
                // 300 ms after load the script reads the route from the hash. The test opens this
                // page at #/articles/7, so slice(2) gives "articles/7" and the replace turns it
                // into ROUTE-articles-7. The placeholder must be gone and that word must be
                // printed.
                return firstOf({expectAbsent(p, QStringLiteral("Loading")),
                    p.text.contains(QStringLiteral("ROUTE-articles-7")) ? QString() : QStringLiteral("no article")});
            }},
        {"timer-500",
            page({}, "<p id=\"math\">x squared</p><script>onload = function () { setTimeout(function () {"
                     " document.getElementById('math').textContent = 'TYPESET-DONE'; }, 500); };</script>"),
            [](const Printout& p) { return expectCount(p, QStringLiteral("TYPESET-DONE"), 1); }},
        {"answer-after-2500",
            page({}, "<h1>Post</h1>" + article("POST", 5)
                    + "<div id=\"comments\">Loading comments\u2026</div>"
                      "<script>fetch('/late/2500/COMMENTS-ARRIVED').then(function (r) { return r.text(); })"
                      ".then(function (t) { document.getElementById('comments').textContent = t; });</script>"),
            [](const Printout& p) {
                // The comments placeholder must have been replaced by the answer, and all five
                // POST lines of the article must still print.
                return firstOf({expectAbsent(p, QStringLiteral("Loading")),
                    expectCount(p, QStringLiteral("COMMENTS-ARRIVED"), 1), expectCount(p, QStringLiteral("POST"), 5)});
            }},
        {"modal-after-800",
            page("<style>.back { position: fixed; inset: 0; background: rgba(0,0,0,.5) }"
                 " .box { position: fixed; left: 20px; bottom: 20px; width: 300px; height: 200px; background: white }"
                 "</style>",
                "<h1>News</h1>" + article("NEWS", 60)
                    + "<script>onload = function () { setTimeout(function () {"
                      " document.body.insertAdjacentHTML('beforeend', '<div class=\"back\"></div>"
                      "<div class=\"box\" role=\"dialog\">NEWSLETTER-BOX subscribe now</div>'); }, 800); };</script>"),
            [](const Printout& p) {
                // The dialog and its fixed backdrop are added 800 ms after load. They must not
                // print, and they must not hide or drop any of the 60 NEWS lines.
                return firstOf({expectAbsent(p, QStringLiteral("NEWSLETTER-BOX")), expectCount(p, QStringLiteral("NEWS"), 60)});
            }},
        {"cookie-backdrop",
            page("<style>.wall { position: fixed; inset: 0; background: rgba(0,0,0,.6); z-index: 9 }"
                 " .banner { position: fixed; left: 0; right: 0; bottom: 0; background: white; padding: 20px; z-index: 10 }"
                 "</style>",
                "<h1>Shop</h1>" + article("SHOP", 60)
                    + "<div class=\"wall\"></div><div class=\"banner\">COOKIE-BANNER we use cookies"
                      " <button>Accept</button></div>"),
            [](const Printout& p) {
                // The banner may print once where it stands, but never on a sheet of its own.
                const QStringList last = [&] {
                    QStringList words;
                    // value() on an empty list gives an empty sheet, so a printout with no sheets
                    // never counts as the banner alone.
                    for (const Word& w : p.sheets.value(p.sheets.size() - 1))
                        words << w.text;
                    return words;
                }();
                const bool bannerAlone = last.contains(QStringLiteral("COOKIE-BANNER"))
                    && !std::any_of(last.begin(), last.end(), [](const QString& w) { return w.startsWith(QLatin1String("SHOP")); });
                return firstOf({expectCount(p, QStringLiteral("SHOP"), 60),
                    bannerAlone ? QStringLiteral("the banner on a sheet of its own") : QString()});
            }},
        {"sticky-table-header",
            page("<style>th { position: sticky; top: 0; background: white }</style>",
                [] {
                    // 150 rows run over several sheets, which exercises the sticky header across
                    // page breaks. Only the row count is checked.
                    QByteArray rows;
                    for (int i = 1; i <= 150; ++i)
                        rows += "<tr><td>ROW" + QByteArray::number(i) + "</td><td>a cell of the table</td></tr>";
                    return "<table><thead><tr><th>STICKY-HEAD</th><th>second</th></tr></thead><tbody>" + rows
                        + "</tbody></table>";
                }()),
            [](const Printout& p) { return expectCount(p, QStringLiteral("ROW"), 150); }},
        {"sticky-sidebar",
            page("<style>.layout { display: flex } .side { position: sticky; top: 0; align-self: flex-start;"
                 " width: 200px; flex: none } .main { flex: 1 }</style>",
                "<div class=\"layout\"><nav class=\"side\">SIDEBAR contents</nav><main class=\"main\">"
                    + article("MAIN", 80) + "</main></div>"),
            [](const Printout& p) { return firstOf({expectCount(p, QStringLiteral("MAIN"), 80), pastRightEdge(p)}); }},
    };
}

} // namespace

class TestReaderView : public QObject
{
    Q_OBJECT

private slots:
    // Fails at once when no private scheduler is available, rather than in every data row.
    void initTestCase() { QVERIFY2(!PrivateCups().server().isEmpty(), "the private_cups fixture is not running"); }

    void habitsOfTodaysWeb_printAsAReaderSeesThem_data()
    {
        // Two delays times three counts of pages at once gives six rows. Each row prints every
        // habit.
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("pagesAtOnce");
        for (int delay : {0, 1})
            for (int pages : {1, 2, 4})
                QTest::addRow("delay %d, %d at once", delay, pages) << delay << pages;
    }

    void habitsOfTodaysWeb_printAsAReaderSeesThem()
    {
        QFETCH(int, delay);
        QFETCH(int, pagesAtOnce);
        // A fresh server per row, filled with every habit's page under /site/ plus its name. Only
        // app-route gets a hash for its route.
        PageServer server;
        const QList<Habit> all = habits();
        QStringList entries;
        for (const Habit& habit : all) {
            server.sitePages.insert(habit.name, habit.html);
            entries << server.url(QStringLiteral("/site/") + QString::fromLatin1(habit.name)
                + (habit.name == "app-route" ? QStringLiteral("#/articles/7") : QString()));
        }
        Fixture f;
        // The spin boxes are set through the form by object name, as a user would set them.
        named<QSpinBox>(*f.form, "delaySpin")->setValue(delay);
        named<QSpinBox>(*f.form, "pagesAtOnceSpin")->setValue(pagesAtOnce);
        f.setPages(entries);
        f.printAll();
        // Any log line fails the row, and all the lines are printed as the message.
        QVERIFY2(f.logLines().isEmpty(), qPrintable(f.logLines().join(QLatin1Char('\n'))));
        const QList<PrivateCups::Job> jobs = f.jobsFor(entries);
        // One job per entry. Below, jobs[i] is read as the printout of all[i], which assumes
        // jobsFor returns jobs in the order of entries.
        QCOMPARE(jobs.size(), entries.size());
        // The content rectangle comes from the saved page setup, or the default when none is
        // saved, and is taken in points.
        const QRectF content
            = dv::sheetLayout(dv::loadPageSetup(f.registry, dv::defaultPageSetup())).paintRect(QPageLayout::Point);
        QStringList problems;
        for (int i = 0; i < all.size(); ++i) {
            const Printout printout {sheetsOf(jobs[i].pdfPath), PrivateCups::pdfText(jobs[i].pdfPath), content};
            // Problems are collected instead of stopping at the first, so one run names every
            // habit that printed wrong.
            if (const QString problem = all[i].problem(printout); !problem.isEmpty())
                problems << QString::fromLatin1(all[i].name) + QStringLiteral(": ") + problem;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char* argv[])
{
    PrivateCups().select();
    // Qt requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReaderView test;
    // Lets QFINDTESTDATA resolve paths relative to this source file in a custom main.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerview.moc"
