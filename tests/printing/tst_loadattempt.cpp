// One entry's load replayed without the engine: each row is a race a hostile page
// has run in the real engine, as the engine told it, with what the load must decide at
// each step and how it must end.
#include "loadattempt.h"

#include <QTest>

using dv::HistoryMark;
using dv::LoadAttempt;
using dv::LoadDecision;
using dv::LoadEvent;
using dv::LoadStep;
using dv::NavigationKind;
using dv::PageState;

namespace
{

const QUrl entryUrl(QStringLiteral("http://127.0.0.1:8000/entry"));
const QUrl earlierUrl(QStringLiteral("http://127.0.0.1:8000/earlier"));
const QUrl otherUrl(QStringLiteral("http://127.0.0.1:8000/elsewhere"));
// Where the document before moved on by itself once its own entry was done.
const QUrl pageBeforeMove(QStringLiteral("http://127.0.0.1:8000/moved-on-before"));
// The entry's address as text; rows that expect an error compare LoadStep::error with it exactly,
// so it must match the address the attempt is built with in race().
const QString entryAddress = entryUrl.toString();

// The page's history as the events come: the document before, that document
// reloaded (same entry, visited later), the entry's document, and one the document
// before moved on to by itself.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000);
// before and reloaded share a number and a URL and differ only in time, so a row can show the same
// history entry visited again; entryDocument and movedOn share the number 2 but differ in URL and
// time.
const HistoryMark before { 1, earlierUrl, t0 };
const HistoryMark reloaded { 1, earlierUrl, t0.addSecs(1) };
const HistoryMark entryDocument { 2, entryUrl, t0.addSecs(2) };
const HistoryMark movedOn { 2, otherUrl, t0.addSecs(3) };

// One thing that happens to the load, and what it must answer.
struct Step {
    // Picks which LoadAttempt call race() makes for the step. Issue, Stop and Navigate calls
    // return no LoadStep, so expected is never checked for them.
    enum class Op { Begin, Issue, Event, Overdue, NoLoadBegan, Stop, Navigate };
    // Defaults to Event so that told() and its helpers need not name it.
    Op op = Op::Event;
    // Event steps pass the whole event; Issue and Stop use only its mark, and Navigate uses its
    // url and mark.
    LoadEvent event;
    // Only decision and error are compared. A default LoadStep is the same as goOn, which means
    // the step must neither end the load nor ask for it again.
    LoadStep expected;
    bool allowed = true; // Navigate: whether it is allowed
};

// The expected error defaults to an empty string, so a row that names no error checks that begin()
// reported none.
Step begin(LoadDecision decision, const QString& error = QString())
{
    return { Step::Op::Begin, {}, { decision, error } };
}
// The mark defaults to before: the page still holds the document it had when the load was sent.
Step issue(const HistoryMark& mark = before)
{
    Step step { Step::Op::Issue, {}, {} };
    step.event.mark = mark;
    return step;
}
// With no expected answer, the event must be answered goOn; only the steps that end or re-ask the
// load name one.
Step told(LoadEvent::Kind kind, const QUrl& url, const HistoryMark& mark, LoadStep expected = {})
{
    LoadEvent news;
    news.kind = kind;
    news.url = url;
    news.mark = mark;
    return { Step::Op::Event, news, expected };
}
// Adds whether the engine showed an error page and the HTTP status, with 0 used in the rows where
// no status came.
Step failed(const QUrl& url, const HistoryMark& mark, bool errorPage, int status, LoadStep expected)
{
    Step step = told(LoadEvent::Kind::Failed, url, mark, expected);
    step.event.errorPage = errorPage;
    step.event.httpStatus = status;
    return step;
}
// The event has no url or mark. endedByUs tells apart a renderer ended on purpose from one that
// died on its own; the rows expect different answers for each.
Step rendererGone(bool endedByUs, LoadStep expected)
{
    Step step = told(LoadEvent::Kind::RendererGone, {}, {}, expected);
    step.event.endedByUs = endedByUs;
    return step;
}
// allowed is checked only for a top-level navigation of kind Other. race() also checks that
// redirects and non-top-level navigations with the same url and mark are always allowed.
Step navigate(const QUrl& url, const HistoryMark& mark, bool allowed)
{
    Step step { Step::Op::Navigate, {}, {}, allowed };
    step.event.url = url;
    step.event.mark = mark;
    return step;
}
// Used for Overdue, NoLoadBegan and Stop. The mark matters only to Stop: it tells stop() which
// document the page holds now.
Step op(Step::Op what, LoadStep expected = {}, const HistoryMark& mark = before)
{
    Step step { what, {}, expected };
    step.event.mark = mark;
    return step;
}

using K = LoadEvent::Kind;
using D = LoadDecision;
using Kind = LoadAttempt::Kind;
using Ending = LoadAttempt::Ending;
// The four answers the rows expect, named once. goOn is the default-built LoadStep.
const LoadStep goOn {};
const LoadStep askAgain { D::AskAgain, {} };
const LoadStep withDocument { D::DoneWithDocument, {} };
const LoadStep withoutDocument { D::DoneWithoutDocument, {} };

} // namespace

// Lets QTest columns hold Step and QList<Step>. Without these declarations, addColumn<QList<Step>>
// and QFETCH would not compile.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestLoadAttempt : public QObject
{
    Q_OBJECT

private slots:
    void race_data()
    {
        // kind and ending are stored as int and cast back in race(), so a failing QCOMPARE prints
        // plain numbers.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("pageBusy");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("errorTold");

        // The baseline row. begin() answers AskAgain, and the row then issues the load. The first
        // Succeeded under entryDocument ends the load with the document.
        QTest::newRow("a plain load")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // A Succeeded and a Stopped for earlierUrl, still under before, come after the load was
        // issued. Both must be answered goOn as the old load's late end, not as the entry's.
        QTest::newRow("the late end of the page's old load is not the entry's")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Succeeded, earlierUrl, before),
                   told(K::Stopped, earlierUrl, before), told(K::Started, entryUrl, before),
                   told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // A Succeeded for earlierUrl under reloaded means the document before was loaded again
        // over the entry. The attempt answers askAgain, and the row issues again with reloaded as
        // the mark the page now holds.
        QTest::newRow("a reload over the entry asks again")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Succeeded, earlierUrl, reloaded, askAgain), issue(reloaded),
                   told(K::Succeeded, earlierUrl, reloaded), told(K::Started, entryUrl, reloaded),
                   told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // Each round is an issue, the entry's Started, then a reload over it. The first MaxRetakes
        // rounds are answered askAgain, and the next is answered withDocument. If MaxRetakes were
        // 2, the list would hold 1 + 3×3 = 10 steps.
        QTest::newRow("reloads over the entry are asked again a few times only")
            << int(Kind::Page) << false << [] {
                   QList<Step> steps { begin(D::AskAgain) };
                   for (int i = 0; i < LoadAttempt::MaxRetakes; ++i)
                       steps << issue(before) << told(K::Started, entryUrl, before)
                             << told(K::Succeeded, earlierUrl, reloaded, askAgain);
                   steps << issue(before) << told(K::Started, entryUrl, before)
                         << told(K::Succeeded, earlierUrl, reloaded, withDocument);
                   return steps;
               }() << int(Ending::Document)
            << false;
        // otherUrl starting under before, while the entry's load is under way, is a load the page
        // started by itself. When it succeeds under movedOn, the attempt asks again, and the next
        // issue carries movedOn.
        QTest::newRow("a load the page started by itself asks again")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Started, otherUrl, before), told(K::Succeeded, otherUrl, movedOn, askAgain), issue(movedOn),
                   told(K::Started, entryUrl, movedOn), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // Once a Started arrives under entryDocument, a start elsewhere is answered goOn and not
        // taken as foreign. The Succeeded under that mark then ends the load with the document.
        QTest::newRow("a start elsewhere once the entry's document came is no foreign load")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Started, otherUrl, entryDocument),
                   told(K::Succeeded, otherUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // While the entry is pending, the page before's own navigations are refused. The Failed
        // and Stopped for the refused URL are answered goOn, since they are not the entry's end.
        QTest::newRow("a refused navigation of the page before is not the entry's end")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   navigate(otherUrl, before, false), told(K::Failed, otherUrl, before),
                   told(K::Stopped, otherUrl, before), navigate(earlierUrl, before, false),
                   told(K::Succeeded, entryUrl, entryDocument, withDocument),
                   // Once done, what the page does is its own business.
                   navigate(otherUrl, entryDocument, true) }
            << int(Ending::Document) << false;
        // pageBeforeMove is handed to the attempt when it is built in race(). Stopped, Failed and
        // Succeeded for it under before must each be answered goOn.
        QTest::newRow("the end of a move the page before made before the entry's load is not the entry's")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Stopped, pageBeforeMove, before), told(K::Failed, pageBeforeMove, before),
                   told(K::Succeeded, pageBeforeMove, before), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // A navigation from entryDocument is allowed even before any Succeeded came. The load then
        // ends with whatever document that move brought, here under movedOn.
        QTest::newRow("the entry's document moving on by itself is allowed")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   navigate(otherUrl, entryDocument, true), told(K::Started, otherUrl, entryDocument),
                   told(K::Succeeded, otherUrl, movedOn, withDocument) }
            << int(Ending::Document) << false;
        // The entry's Stopped under before means no document came. The answer is withoutDocument
        // with no error, the ending is PageBefore, and nothing is told.
        QTest::newRow("a download entry brings no document, and it is the render's to tell")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Stopped, entryUrl, before, withoutDocument) }
            << int(Ending::PageBefore) << false;
        // The same Stopped under entryDocument means the document did come, so it is kept and
        // printed.
        QTest::newRow("a download after the document came prints the document")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Stopped, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // A single step: begin() itself settles the attempt, giving DoneWithoutDocument with the
        // address as the error.
        QTest::newRow("a javascript: entry is refused and told at once")
            << int(Kind::Script) << false << QList<Step> { begin(D::DoneWithoutDocument, entryAddress) }
            << int(Ending::Refused) << true;
        // begin() answers AskAgain and already carries the error. The load that follows is of
        // data:, and it still ends as ErrorPage with the error told.
        QTest::newRow("no address: a blank error page, told at once")
            << int(Kind::NothingToLoad) << false
            << QList<Step> { begin(D::AskAgain, entryAddress), issue(), told(K::Started, QUrl("data:,"), before),
                   told(K::Succeeded, QUrl("data:,"), entryDocument, withDocument) }
            << int(Ending::ErrorPage) << true;
        // noLoadBegan() right after the issue answers withDocument: the move left the page on a
        // document without any load events.
        QTest::newRow("a move within the document the page holds is complete at once")
            << int(Kind::MoveWithinDocument) << false
            << QList<Step> { begin(D::AskAgain), issue(), op(Step::Op::NoLoadBegan, withDocument) }
            << int(Ending::Document) << false;
        // When a Started for the entry came before noLoadBegan(), that call answers goOn and the
        // load's own Succeeded decides.
        QTest::newRow("a move within the document that turns into a real load waits for it")
            << int(Kind::MoveWithinDocument) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   op(Step::Op::NoLoadBegan, goOn), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // With pageBusy set, begin() answers StopEarlierLoad and the load is not issued.
        // Navigation is refused while waiting. Only the earlier load's Stopped, answered askAgain,
        // lets the row issue the entry.
        QTest::newRow("a busy page's own load is stopped first, then the entry's starts")
            << int(Kind::Page) << true
            << QList<Step> { begin(D::StopEarlierLoad), navigate(otherUrl, before, false),
                   told(K::Started, earlierUrl, before), told(K::Stopped, earlierUrl, before, askAgain), issue(),
                   told(K::Started, entryUrl, before), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // earlierLoadOverdue() answers askAgain in place of the Stopped that never came, so the
        // entry is issued anyway.
        QTest::newRow("a busy page's load that will not say it stopped is overtaken")
            << int(Kind::Page) << true
            << QList<Step> { begin(D::StopEarlierLoad), op(Step::Op::Overdue, askAgain), issue(),
                   told(K::Started, entryUrl, before), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // stop() while waiting settles the attempt as GivenUp with the error told. The earlier
        // load's Stopped that follows is answered goOn.
        QTest::newRow("a stop while the load waits leaves nothing to print")
            << int(Kind::Page) << true
            << QList<Step> { begin(D::StopEarlierLoad), op(Step::Op::Stop), told(K::Stopped, earlierUrl, before) }
            << int(Ending::GivenUp) << true;
        // After stop(), the entry's own Stopped under before is answered goOn. The ending is still
        // GivenUp with the error told.
        QTest::newRow("a stop before any document came leaves nothing to print")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before), op(Step::Op::Stop),
                   told(K::Stopped, entryUrl, before) }
            << int(Ending::GivenUp) << true;
        // stop() with entryDocument as the page's mark settles the attempt as Document, with
        // nothing told and no further event needed.
        QTest::newRow("a stop after the document came prints it as it stands")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   op(Step::Op::Stop, {}, entryDocument) }
            << int(Ending::Document) << false;
        // A renderer that died on its own ends the load at once, with DoneWithoutDocument and the
        // address as the error.
        QTest::newRow("a renderer gone mid-load ends it without a document")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   rendererGone(false, { D::DoneWithoutDocument, entryAddress }) }
            << int(Ending::RendererGone) << true;
        // Each renderer ended on purpose is answered askAgain, up to MaxRendererRetries times. On
        // the next one the load gives up with the address as the error, so that retry count is
        // capped.
        QTest::newRow("a renderer we ended as another page's hung one: the load is asked again")
            << int(Kind::Page) << false << [] {
                   QList<Step> steps { begin(D::AskAgain) };
                   for (int i = 0; i < LoadAttempt::MaxRendererRetries; ++i)
                       steps << issue() << told(K::Started, entryUrl, before) << rendererGone(true, askAgain);
                   steps << issue() << told(K::Started, entryUrl, before)
                         << rendererGone(true, { D::DoneWithoutDocument, entryAddress });
                   return steps;
               }() << int(Ending::RendererGone)
            << true;
        // While waiting for the earlier load to stop, a renderer that died stands in for that
        // stop. It is answered askAgain and the entry is issued.
        QTest::newRow("the page before's renderer gone while the entry waits: the entry starts")
            << int(Kind::Page) << true
            << QList<Step> { begin(D::StopEarlierLoad), rendererGone(false, askAgain), issue(),
                   told(K::Started, entryUrl, before), told(K::Succeeded, entryUrl, entryDocument, withDocument) }
            << int(Ending::Document) << false;
        // A Failed event that brought an error page under entryDocument keeps the document but
        // tells the error: DoneWithDocument with the address, and the ending is ErrorPage.
        QTest::newRow("the server's page for an error status is the entry's, told")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   failed(entryUrl, entryDocument, true, 404, { D::DoneWithDocument, entryAddress }) }
            << int(Ending::ErrorPage) << true;
        // A failure under before with no error page leaves the page before in place. The ending is
        // Unreachable with the error told.
        QTest::newRow("unreachable with no error page: the page before stays, told")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   failed(entryUrl, before, false, 0, { D::DoneWithoutDocument, entryAddress }) }
            << int(Ending::Unreachable) << true;
        // A Failed for otherUrl under entryDocument means the entry's document came before some
        // later move failed. The answer is withDocument, with no error told.
        QTest::newRow("a later move of the document's own that fails keeps the document")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   failed(otherUrl, entryDocument, false, 0, withDocument) }
            << int(Ending::DocumentThenFailure) << false;
        // After the first Succeeded settles the attempt, each later Started, Failed or renderer
        // loss is answered goOn, and the ending stays Document.
        QTest::newRow("news after the end changes nothing")
            << int(Kind::Page) << false
            << QList<Step> { begin(D::AskAgain), issue(), told(K::Started, entryUrl, before),
                   told(K::Succeeded, entryUrl, entryDocument, withDocument), told(K::Started, otherUrl, movedOn),
                   failed(otherUrl, movedOn, true, 500, goOn), rendererGone(false, goOn) }
            << int(Ending::Document) << false;
    }

    void race()
    {
        QFETCH(int, kind);
        QFETCH(bool, pageBusy);
        QFETCH(QList<Step>, steps);
        QFETCH(int, ending);
        QFETCH(bool, errorTold);

        // The last argument is the list of addresses the document before moved to by itself; here
        // it holds only pageBeforeMove.
        LoadAttempt attempt(Kind(kind), entryAddress, entryUrl, pageBusy, { pageBeforeMove });
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            // Names the step's index in failure messages, so a failing row points at the step that
            // went wrong.
            const QByteArray where = "step " + QByteArray::number(i);
            LoadStep got;
            switch (step.op) {
            case Step::Op::Begin:
                got = attempt.begin();
                break;
            case Step::Op::Issue:
                attempt.loadIssued(step.event.mark);
                // loadIssued(), stop() and the Navigate checks return no decision, so their steps
                // skip the comparison below.
                continue;
            case Step::Op::Event:
                got = attempt.onEvent(step.event);
                break;
            case Step::Op::Overdue:
                got = attempt.earlierLoadOverdue();
                break;
            case Step::Op::NoLoadBegan:
                got = attempt.noLoadBegan();
                break;
            case Step::Op::Stop:
                attempt.stop(step.event.mark);
                continue;
            case Step::Op::Navigate:
                // Checks the top-level navigation of kind Other against the row's allowed flag.
                QVERIFY2(attempt.allowsNavigation(step.event.url, NavigationKind::Other, true, step.event.mark)
                        == step.allowed,
                    where.constData());
                // Loads asked for, their redirects and frames always go.
                QVERIFY(attempt.allowsNavigation(step.event.url, NavigationKind::Redirect, true, step.event.mark));
                // A false third argument must always be allowed, whatever the row says about the
                // top-level case.
                QVERIFY(attempt.allowsNavigation(step.event.url, NavigationKind::Other, false, step.event.mark));
                continue;
            }
            // The message adds the decision as a number, since only the step index would otherwise
            // show which answer came.
            QVERIFY2(got.decision == step.expected.decision,
                (where + " decided " + QByteArray::number(int(got.decision))).constData());
            QCOMPARE(got.error, step.expected.error);
        }
        // Each row must end settled, so a row that stops short of the load's end fails here.
        QVERIFY(attempt.settled());
        QCOMPARE(int(attempt.ending()), ending);
        QCOMPARE(attempt.errorTold(), errorTold);
    }

    // Built without the list of the page's own moves. After a 503 with an error page under
    // entryDocument, the attempt must keep the status, count the document as the entry's, and
    // still report a failure.
    void errorStatus_isKeptForTheReport()
    {
        LoadAttempt attempt(Kind::Page, entryAddress, entryUrl, false);
        attempt.begin();
        attempt.loadIssued(before);
        LoadEvent started;
        started.kind = K::Started;
        started.url = entryUrl;
        started.mark = before;
        attempt.onEvent(started);
        LoadEvent failure = started;
        failure.kind = K::Failed;
        failure.errorPage = true;
        failure.httpStatus = 503;
        failure.mark = entryDocument;
        attempt.onEvent(failure);
        QCOMPARE(attempt.httpStatus(), 503);
        QVERIFY(attempt.documentForEntry());
        QVERIFY(attempt.endedInFailure());
    }

    void pageMoves_data()
    {
        // Each row pairs a page state with the one it moves to and whether pageMoveAllowed() lets
        // it.
        QTest::addColumn<PageState>("from");
        QTest::addColumn<PageState>("to");
        QTest::addColumn<bool>("allowed");
        using S = PageState;
        QTest::newRow("idle to loading") << S::Idle << S::Loading << true;
        QTest::newRow("loading to loaded") << S::Loading << S::Loaded << true;
        QTest::newRow("loaded to rendering") << S::Loaded << S::Rendering << true;
        QTest::newRow("rendering back to loaded") << S::Rendering << S::Loaded << true;
        QTest::newRow("anything to gone") << S::Rendering << S::Gone << true;
        QTest::newRow("gone loads again") << S::Gone << S::Loading << true;
        QTest::newRow("released while rendering") << S::Rendering << S::Idle << true;
        // A page can be printed only from Loaded: Loading, Idle and Gone must each refuse
        // Rendering.
        QTest::newRow("no print of a page still loading") << S::Loading << S::Rendering << false;
        QTest::newRow("no print of a page holding nothing") << S::Idle << S::Rendering << false;
        QTest::newRow("no print of a page whose process ended") << S::Gone << S::Rendering << false;
        // A print under way blocks a new load, and Gone may go on to Loading but not back to Idle.
        QTest::newRow("no load over a print under way") << S::Rendering << S::Loading << false;
        QTest::newRow("a page gone stays gone when let go") << S::Gone << S::Idle << false;
    }

    void pageMoves()
    {
        QFETCH(PageState, from);
        QFETCH(PageState, to);
        QFETCH(bool, allowed);
        QCOMPARE(dv::pageMoveAllowed(from, to), allowed);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLoadAttempt)
#include "tst_loadattempt.moc"
