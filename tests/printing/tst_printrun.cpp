// The print and preview commands of the main window, driven through a scripted
// browser: the order of steps, the delay, the list read afresh, the closing
// messages, failures, re-entry, the load bound and a close during a run; the
// journal a run keeps, the offer to continue a stopped run, and the run report.
#include "errordialog.h"
#include "jsonlines.h"
#include "mainwindow.h"
#include "named.h"
#include "pagelistbox.h"
#include "recording.h"
#include "registry.h"
#include "runcontinuation.h"
#include "runjournal.h"
#include "runreport.h"
#include "scriptedpagesource.h"
#include "services.h"
#include "windowfixture.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <limits>
#include <type_traits>

using dv::test::fieldOf;
using dv::test::jsonLinesAt;
using dv::test::named;


namespace
{

// The closing message's caption and texts as the run shows them; the error text keeps its carriage
// return between the two sentences.
const QString completeCaption = QStringLiteral("COMPLETE");
const QString withErrorsText = QStringLiteral("Completed with errors!\rPlease check Error Log.");
const QString successText = QStringLiteral("Successfully completed.");

struct Fixture : dv::test::ScriptedWindowFixture {
    // The load bound is 60000 ms unless a test passes a shorter one to give up a hanging page
    // quickly.
    explicit Fixture(int loadTimeoutMs = 60000)
        : ScriptedWindowFixture(partsWithLoadBound(loadTimeoutMs))
    {
        // No delay between load and print, so a run only waits where a test sets one.
        named<QSpinBox>(*form, "delaySpin")->setValue(0);
    }
    // Static, since it builds the parts handed to the base before the fixture itself exists; only
    // the load bound differs from the defaults.
    static AppParts partsWithLoadBound(int loadTimeoutMs)
    {
        AppParts parts;
        parts.loadTimeoutMs = loadTimeoutMs;
        return parts;
    }

    // Writes straight into the spin box's line edit, so texts such as -3, abc or an empty string,
    // which setValue could never produce, reach whatever the form reads from the field.
    void setDelayText(const QString& text) { named<QSpinBox>(*form, "delaySpin")->findChild<QLineEdit*>()->setText(text); }
    // Lets the delay now running end at once, as if its time had passed.
    void endDelayNow() { form->endDelayNow(); }
    bool logTabVisible() const
    {
        // True while the Error Log tab is shown among the list tabs, found by that tab's index.
        return named<QTabWidget>(*form, "listTabs")->isTabVisible(named<QTabWidget>(*form, "listTabs")->indexOf(named<QWidget>(*form, "errorLogTab")));
    }

};

// Switches loading the next entry ahead on or off, as the settings store does.
void setOverlap(Fixture& f, bool on)
{
    // Written as a DWORD of 1 or 0; a failed write marks the test failed.
    QVERIFY(f.registry.setValue(QStringLiteral("Software\\KELMARO\\Dorvantis\\Printing"), QStringLiteral("Overlap"),
        dv::RegValue::dword(on ? 1 : 0)));
}

// What a run showed, step by step: the status line at each navigation, each
// navigation error and each print, what was printed, and the Error Log.
struct RunTrace {
    // One line per event, each with the status text at that moment, and for navigations and prints
    // the Error Log's line count too, e.g. navigate fails | Navigating: fails | log 0.
    QStringList steps;
    QStringList logLines;
    // navigateErrorCount as the run left it.
    qint64 errorCount = 0;
};

RunTrace traceRun(Fixture& f)
{
    RunTrace trace;
    // The callbacks hold trace and f by reference, so every step lands in this call's trace in the
    // order the events came.
    f.browser->onNavigate = [&](const QString& address) {
        trace.steps << QStringLiteral("navigate %1 | %2 | log %3").arg(address, f.form->statusText()).arg(f.logLines().size());
    };
    f.browser->onPrint = [&](const QString& shown) {
        trace.steps << QStringLiteral("print %1 | %2 | log %3").arg(shown, f.form->statusText()).arg(f.logLines().size());
    };
    auto* log = named<QPlainTextEdit>(*f.form, "errorLog");
    // linesSeen counts the lines already traced, so each new log line becomes exactly one step
    // even when several arrive before textChanged is handled.
    qsizetype linesSeen = 0;
    QObject::connect(log, &QPlainTextEdit::textChanged, f.form.get(), [&] {
        const QStringList lines = f.logLines();
        for (; linesSeen < lines.size(); ++linesSeen)
            trace.steps << QStringLiteral("log %1 | %2").arg(lines[linesSeen], f.form->statusText());
    });
    f.printAll();
    trace.logLines = f.logLines();
    trace.errorCount = f.form->navigateErrorCount();
    return trace;
}

// Journals in a folder of the test's own while it lives.
struct OwnJournals {
    QTemporaryDir dir;
    // Set before any fixture exists, so the journal folder falls inside dir; the destructor unsets
    // the variable before dir removes the folder, since members outlive the destructor body.
    OwnJournals() { qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path())); }
    ~OwnJournals() { qunsetenv("XDG_STATE_HOME"); }
    // Every journal there, a live run's too.
    QStringList journals() const
    {
        QStringList paths;
        // Every run-*.jsonl file in the journal folder, given as a full path.
        const QDir folder(dv::journalFolder());
        for (const QString& name : folder.entryList({QStringLiteral("run-*.jsonl")}, QDir::Files))
            paths << folder.filePath(name);
        return paths;
    }
};

// The journal of a run over entries to a PDF folder that stopped after the
// entries done, given as "OUTCOME ADDRESS" each.
QString stoppedRun(const QStringList& entries, const QString& folder, const QStringList& done)
{
    // The shape names the PDF folder and two pages at once, so a continued run must go back to
    // that same folder.
    dv::RunShape shape;
    shape.destination = {dv::PrintDestination::Kind::PdfFolder, folder};
    shape.pagesAtOnce = 2;
    auto journal = dv::RunJournal::create(dv::journalFolder(), entries, dv::journalSettings(shape));
    for (qsizetype i = 0; i < done.size(); ++i) {
        dv::EntryResult result;
        // Each done item splits at its first space: navigate-error bad gives address bad, outcome
        // NavigateError and the log line Navigate Error: bad; any other prefix counts as Printed
        // with no line.
        result.address = done.at(i).section(QLatin1Char(' '), 1);
        const bool failed = done.at(i).startsWith(QLatin1String("navigate-error"));
        result.outcome = failed ? dv::EntryResult::Outcome::NavigateError : dv::EntryResult::Outcome::Printed;
        // Entries are recorded in order from index 0, so done covers the first done.size() entries
        // of the list.
        journal->recordEntry(dv::entryRecord(
            i, result, failed ? QStringList {QStringLiteral("Navigate Error: ") + result.address} : QStringList {}));
    }
    return journal->path();
}

double processCpuSeconds()
{
    // Processor time used by the whole process, in seconds: 1 s and 250000000 ns read as 1.25.
    // Unlike wall time, it grows only while the process computes, so a busy wait shows up in it.
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

// Every slot drives the window through a scripted browser; the Fixture sets the delay to zero, and
// the tests that need a wait set one themselves.
class TestPrintRun : public QObject
{
    Q_OBJECT

private slots:
    void printAll_goodPages_printsEachInOrderAndEndsSuccessfully()
    {
        Fixture f;
        // The first entry comes twice, so the order check also shows that a repeated entry is
        // printed again rather than skipped.
        f.setPages({ QStringLiteral("a.html"), QStringLiteral("http://127.0.0.1:1/b"), QStringLiteral("a.html") });
        f.browser->loadMs = 5;
        QStringList statusAtPrint;
        QList<QPair<int, int>> progressAtPrint;
        f.browser->onPrint = [&](const QString&) {
            statusAtPrint << f.form->statusText();
            // A child's isVisible is false while its window is hidden, so the bar is only required
            // to show when the form is on screen, which it is from show() below.
            QVERIFY(named<QProgressBar>(*f.form, "runProgress")->isVisible() || !f.form->isVisible());
            progressAtPrint << qMakePair(named<QProgressBar>(*f.form, "runProgress")->value(), named<QProgressBar>(*f.form, "runProgress")->maximum());
        };
        f.form->show();
        f.printAll();

        QCOMPARE(f.browser->navigations, named<PageListBox>(*f.form, "pageList")->entries());
        QCOMPARE(f.browser->printed, named<PageListBox>(*f.form, "pageList")->entries());
        QCOMPARE(statusAtPrint,
            (QStringList { QStringLiteral("Printing: a.html"), QStringLiteral("Printing: http://127.0.0.1:1/b"),
                QStringLiteral("Printing: a.html") }));
        // Progress counts the entry being printed: 1 of 3 at the first print, 3 of 3 at the last.
        QCOMPARE(progressAtPrint, (QList<QPair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 } }));
        QCOMPARE(f.form->statusText(), QStringLiteral("Completed!"));
        QCOMPARE(f.dialogs.beeps, 1);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].caption, completeCaption);
        QCOMPARE(f.dialogs.messages[0].text, successText);
        QCOMPARE(f.dialogs.messages[0].flags, int(dv::MB_ICONINFORMATION));
        // The bar goes again once the run ends, and with no errors the Error Log tab stays hidden.
        QVERIFY(named<QProgressBar>(*f.form, "runProgress")->isHidden());
        QVERIFY(!f.logTabVisible());
    }

    void printAll_emptyList_beepsAndEndsSuccessfully()
    {
        Fixture f;
        int beepsAtMessage = -1;
        // Records the beep count at the moment the message shows, which pins the order of the two.
        f.dialogs.onMessage = [&](const dv::test::ShownMessage&) { beepsAtMessage = f.dialogs.beeps; };
        f.printAll();
        QCOMPARE(beepsAtMessage, 1); // the sound comes first
        QVERIFY(f.browser->navigations.isEmpty());
        QCOMPARE(f.form->statusText(), QStringLiteral("Completed!"));
        QCOMPARE(f.dialogs.beeps, 1);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, successText);
    }

    void printAll_navigationErrors_warnAndLogWithoutLeavingTheList()
    {
        Fixture f;
        // The count is 64-bit, so the later test that starts it at the 32-bit maximum can add one
        // exactly.
        static_assert(std::is_same_v<decltype(f.form->navigateErrorCount()), qint64>);
        f.setPages({ QStringLiteral("good"), QStringLiteral("bad1"), QStringLiteral("bad2") });
        f.browser->failing = { QStringLiteral("bad1"), QStringLiteral("bad2") };
        // The page list tab is chosen first, so the checks below show that a failing run reveals
        // the Error Log tab without switching to it.
        named<QTabWidget>(*f.form, "listTabs")->setCurrentWidget(named<QWidget>(*f.form, "pageListTab"));
        f.printAll();

        // An entry that fails to load is still printed, so printed equals the whole list.
        QCOMPARE(f.browser->printed, named<PageListBox>(*f.form, "pageList")->entries()); // error pages print too
        QCOMPARE(f.form->navigateErrorCount(), qint64(2));
        QCOMPARE(f.logLines(),
            (QStringList { QStringLiteral("Navigate Error: bad1"), QStringLiteral("Navigate Error: bad2") }));
        QVERIFY(f.logTabVisible());
        QCOMPARE(named<QTabWidget>(*f.form, "listTabs")->currentWidget(), named<QWidget>(*f.form, "pageListTab"));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].caption, completeCaption);
        QCOMPARE(f.dialogs.messages[0].text, withErrorsText);
        QCOMPARE(f.dialogs.messages[0].flags, int(dv::MB_ICONWARNING));

        // The next run over good pages starts counting afresh; the log keeps growing.
        f.setPages({ QStringLiteral("good") });
        f.printAll();
        QCOMPARE(f.dialogs.messages.size(), 2);
        QCOMPARE(f.dialogs.messages[1].text, successText);
        QCOMPARE(f.dialogs.messages[1].flags, int(dv::MB_ICONINFORMATION));
        // Still two lines: the log keeps the first run's lines, and a clean run adds none.
        QCOMPARE(f.logLines().size(), 2);
        QVERIFY(f.logTabVisible());
    }

    void printAll_pageThatCannotPrint_logsOneLineForItAndGoesOn()
    {
        Fixture f;
        f.setPages({ QStringLiteral("stuck"), QStringLiteral("good"), QStringLiteral("bad-and-stuck"),
            QStringLiteral("last") });
        // stuck and bad-and-stuck never print; bad-and-stuck also fails to load.
        f.browser->unprintable = { QStringLiteral("stuck"), QStringLiteral("bad-and-stuck") };
        f.browser->failing = { QStringLiteral("bad-and-stuck") };
        f.printAll();

        QCOMPARE(f.browser->printed, (QStringList { QStringLiteral("good"), QStringLiteral("last") }));
        // A page that failed to load and then to print has one line, not two.
        QCOMPARE(f.logLines(),
            (QStringList { QStringLiteral("Print Error: stuck"), QStringLiteral("Navigate Error: bad-and-stuck") }));
        // Two, from one navigate error and one print error, so the count takes both kinds.
        QCOMPARE(f.form->navigateErrorCount(), qint64(2));
        QCOMPARE(f.form->statusText(), QStringLiteral("Completed!"));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, withErrorsText);
    }

    void navigateErrorOutsideRun_isCountedButResetByNextRun()
    {
        Fixture f;
        // At the 32-bit maximum of 2147483647, one more error outside any run must give 2147483648
        // in the 64-bit count.
        f.form->setNavigateErrorCount(std::numeric_limits<qint32>::max());
        // The signal is emitted directly, with no run going, as if the browser had failed on its
        // own.
        emit f.browser->navigateError(0, QStringLiteral("http://127.0.0.1:1/x"));
        QCOMPARE(f.form->navigateErrorCount(), qint64(std::numeric_limits<qint32>::max()) + 1);
        QCOMPARE(f.logLines(), QStringList { QStringLiteral("Navigate Error: http://127.0.0.1:1/x") });
        f.setPages({ QStringLiteral("good") });
        f.printAll();
        // Success here shows that the run began with its count at zero, though over two billion
        // errors were counted before it.
        QCOMPARE(f.dialogs.messages.last().text, successText);
    }

    void printAll_delayField_setsTheWait_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("firstLegMs"); // -1: no delay at all
        QTest::newRow("two seconds") << QStringLiteral("2") << 2000;
        QTest::newRow("zero") << QStringLiteral("0") << -1;
        QTest::newRow("negative") << QStringLiteral("-3") << -1;
        QTest::newRow("not a number") << QStringLiteral("abc") << -1;
        QTest::newRow("empty") << QString() << -1;
        // 999999999 seconds is far beyond a 32-bit count of milliseconds, so the timer's first leg
        // is capped at the largest int, 2147483647 ms.
        QTest::newRow("largest, beyond 32-bit milliseconds")
            << QStringLiteral("999999999") << std::numeric_limits<int>::max();
    }

    void printAll_delayField_setsTheWait()
    {
        QFETCH(QString, text);
        QFETCH(int, firstLegMs);
        Fixture f;
        f.setPages({ QStringLiteral("one") });
        f.setDelayText(text);
        bool seenDelay = false;
        bool printedDuringDelay = false;
        // Looks at the run's timer once the page has loaded and the delay, if any, began.
        connect(f.browser, &dv::PageSource::loaded, f.browser, [&] {
            // Looked at 20 ms after the load, by when a delay has begun; a missing or inactive
            // timer means no delay.
            QTimer::singleShot(20, f.browser, [&] {
                auto* timer = f.form->findChild<QTimer*>(QStringLiteral("delayTimer"));
                if (!timer || !timer->isActive())
                    return;
                seenDelay = true;
                printedDuringDelay = !f.browser->printed.isEmpty();
                // Counted from the end of the load, a moment ago.
                QVERIFY2(timer->interval() <= firstLegMs && timer->interval() > firstLegMs - 200,
                    qPrintable(QString::number(timer->interval())));
                // Only the capped row is cut short; a 2 s delay is left to run out by itself.
                if (firstLegMs > 2000)
                    f.endDelayNow();
            });
        });
        f.printAll();

        QCOMPARE(seenDelay, firstLegMs > 0);
        QVERIFY(!printedDuringDelay);
        QCOMPARE(f.browser->printed, QStringList { QStringLiteral("one") });
        // The timer ends stopped in every row, the capped one included after endDelayNow.
        QVERIFY(!f.form->findChild<QTimer*>(QStringLiteral("delayTimer"))->isActive());
    }

    void printAll_delayWait_doesNotSpinTheProcessor()
    {
        Fixture f;
        f.setPages({ QStringLiteral("one") });
        named<QSpinBox>(*f.form, "delaySpin")->setValue(1);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        f.printAll();
        const double cpu = processCpuSeconds() - cpuBefore;
        QVERIFY(wall.elapsed() >= 990); // millisecond clocks round differently
        // Processor time over a 1 s wait must stay under half a second, which a loop polling for
        // the end would exceed.
        QVERIFY2(cpu < 0.5, qPrintable(QStringLiteral("%1 s of processor time in a 1 s wait").arg(cpu)));
    }

    void printAll_applicationQuittingDuringRun_stillWaitsWithoutSpinning()
    {
        // Once the application is told to quit, a new event loop returns at once; the
        // run's waits must not turn into a busy loop then.
        Fixture f;
        f.setPages({ QStringLiteral("one"), QStringLiteral("two") });
        named<QSpinBox>(*f.form, "delaySpin")->setValue(1);
        f.browser->loadMs = 50;
        f.browser->onNavigate = [&](const QString& page) {
            if (page == QLatin1String("one"))
                QCoreApplication::exit(0);
        };
        const double cpuBefore = processCpuSeconds();
        f.printAll();
        const double cpu = processCpuSeconds() - cpuBefore;
        // Both pages still print after exit is asked for, and the two 1 s delays together must use
        // under 1 s of processor time.
        QCOMPARE(f.browser->printed, (QStringList { "one", "two" }));
        QVERIFY2(cpu < 1.0, qPrintable(QStringLiteral("%1 s of processor time in 2 s of waits").arg(cpu)));
    }

    void printAll_entryRemovedDuringWait_skipsTheEntryThatMovesIn()
    {
        Fixture f;
        // One page at a time, so that B waits for its own load, and the list changes meanwhile.
        setOverlap(f, false);
        f.setPages({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") });
        f.browser->loadMs = 20;
        f.browser->onNavigate = [&](const QString& address) {
            if (address == QLatin1String("B"))
                QTimer::singleShot(0, f.form.get(), [&] { delete named<PageListBox>(*f.form, "pageList")->takeItem(0); });
        };
        QStringList statuses;
        f.browser->onPrint = [&](const QString&) { statuses << f.form->statusText(); };
        f.printAll();

        QCOMPARE(f.browser->navigations, (QStringList { "A", "B", "D" }));
        QCOMPARE(f.browser->printed, (QStringList { "A", "B", "D" }));
        // At B's print the status names C, the entry now in B's place in the list, while the
        // browser prints B, which it had already loaded; C itself is never loaded.
        QCOMPARE(statuses, (QStringList { "Printing: A", "Printing: C", "Printing: D" }));
        QCOMPARE(f.dialogs.messages.last().text, successText);
    }

    // Loading the next entry ahead changes nothing anyone sees: the same status
    // texts, errors, jobs and log lines in the same order as one entry at a time.
    void printAll_overlap_showsTheSameRunAsOneAtATime_data()
    {
        QTest::addColumn<int>("loadMs");
        QTest::newRow("loads end during the print before") << 5;
        QTest::newRow("loads end at once") << 0;
        QTest::newRow("loads outlast the print before") << 60;
    }
    void printAll_overlap_showsTheSameRunAsOneAtATime()
    {
        QFETCH(int, loadMs);
        // Covers each kind of entry: good, failing to load, failing to print, both, hanging, a
        // repeated failure and a last good one.
        const QStringList pages { "good", "fails", "unprintable", "fails-unprintable", "hangs", "fails", "last" };
        RunTrace traces[2];
        QStringList takenOver[2];
        int mostHeld[2] = {};
        for (const bool overlap : { false, true }) {
            // A 400 ms load bound gives up the hanging page soon.
            Fixture f(400);
            setOverlap(f, overlap);
            f.setPages(pages);
            f.browser->loadMs = loadMs;
            f.browser->failing = { "fails", "fails-unprintable" };
            f.browser->unprintable = { "unprintable", "fails-unprintable" };
            f.browser->hanging = { "hangs" };
            // traces, takenOver and mostHeld are indexed by overlap: 0 for one entry at a time, 1
            // for loading ahead.
            traces[overlap] = traceRun(f);
            takenOver[overlap] = f.browser->takenOver;
            mostHeld[overlap] = f.browser->mostHeld;
            // Both unprintable entries are left out; the hanging one, once given up, still prints,
            // and stops is 1 in both modes.
            QCOMPARE(f.browser->printed, (QStringList { "good", "fails", "hangs", "fails", "last" }));
            QCOMPARE(f.browser->stops, 1);
        }
        QCOMPARE(traces[1].steps, traces[0].steps);
        QCOMPARE(traces[1].logLines, traces[0].logLines);
        QCOMPARE(traces[1].errorCount, traces[0].errorCount);
        QCOMPARE(traces[0].logLines,
            (QStringList { "Navigate Error: fails", "Print Error: unprintable", "Navigate Error: fails-unprintable",
                "Navigate Error: hangs", "Navigate Error: fails" }));
        // Switched off, nothing loads ahead; on, every entry after the first did.
        QVERIFY(takenOver[0].isEmpty());
        // mostHeld is the most pages held at once: one with overlap off, two with it on.
        QCOMPARE(mostHeld[0], 1);
        QCOMPARE(mostHeld[1], 2);
        // Six of the seven entries, every one after the first, were taken over from their
        // preloads.
        QCOMPARE(takenOver[1], pages.mid(1));
    }

    // A load begun ahead has used part of its bound: a page that never finishes is
    // given up when its turn comes if the bound ran out while the one before waited.
    void printAll_overlap_loadBoundCountsFromThePreload()
    {
        // A bound of 800 ms and a 1 s delay after A: the preload of hangs, begun during A, has
        // used up its whole bound by the time its turn comes.
        Fixture f(800);
        f.setPages({ QStringLiteral("A"), QStringLiteral("hangs") });
        f.browser->hanging = { QStringLiteral("hangs") };
        f.setDelayText(QStringLiteral("1"));
        QElapsedTimer turn;
        f.browser->onNavigate = [&](const QString& address) {
            if (address == QLatin1String("hangs"))
                turn.start();
        };
        qint64 waitedMs = -1;
        f.browser->onPrint = [&](const QString& shown) {
            if (shown == QLatin1String("hangs"))
                waitedMs = turn.elapsed();
        };
        f.printAll();
        QCOMPARE(f.browser->takenOver, QStringList { "hangs" });
        QCOMPARE(f.browser->stops, 1);
        QCOMPARE(f.logLines(), QStringList { QStringLiteral("Navigate Error: hangs") });
        // Its own delay still ran in full after it was given up.
        QVERIFY2(waitedMs >= 1000, qPrintable(QString::number(waitedMs)));
        // This is less than the 800 ms bound on top of the 1000 ms delay; a fresh bound counted
        // from the turn would need at least 1800 ms and fail here.
        QVERIFY2(waitedMs < 1000 + 600, qPrintable(QString::number(waitedMs)));
    }

    // The list is read afresh at each step: when the entry loaded ahead is no longer
    // the next one, it is thrown away and the entry that is next is loaded.
    void printAll_overlap_listChangedDuringRun_loadsTheEntryNowNext_data()
    {
        // Each change comes during A's print. Deleting B or A leaves C at index 1, so B's preload
        // is discarded and C loaded; inserting N at index 1 discards B for N, with B loading again
        // at its own turn; appending E leaves B next, so nothing is discarded.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("discarded");
        QTest::newRow("next entry deleted") << "delete B" << QStringList { "A", "C", "D" } << QStringList { "B" };
        QTest::newRow("entry inserted before the next")
            << "insert N" << QStringList { "A", "N", "B", "C", "D" } << QStringList { "B" };
        QTest::newRow("entry before deleted")
            << "delete A" << QStringList { "A", "C", "D" } << QStringList { "B" };
        QTest::newRow("entry added after the end")
            << "append E" << QStringList { "A", "B", "C", "D", "E" } << QStringList {};
    }
    void printAll_overlap_listChangedDuringRun_loadsTheEntryNowNext()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, discarded);
        RunTrace traces[2];
        for (const bool overlap : { false, true }) {
            Fixture f;
            setOverlap(f, overlap);
            f.setPages({ "A", "B", "C", "D" });
            f.browser->loadMs = 5;
            auto* list = named<PageListBox>(*f.form, "pageList");
            // The change comes while A prints, once B is loading ahead.
            bool changed = false;
            // An immediately called lambda gives each run its own trace; changed makes the list
            // change happen once, at the first print of A.
            traces[overlap] = [&] {
                RunTrace trace;
                f.browser->onNavigate = [&](const QString& address) {
                    trace.steps << QStringLiteral("navigate %1 | %2").arg(address, f.form->statusText());
                };
                f.browser->onPrint = [&](const QString& shown) {
                    trace.steps << QStringLiteral("print %1 | %2").arg(shown, f.form->statusText());
                    if (changed || shown != QLatin1String("A"))
                        return;
                    changed = true;
                    if (change == QLatin1String("delete B"))
                        delete list->takeItem(1);
                    else if (change == QLatin1String("delete A"))
                        delete list->takeItem(0);
                    else if (change == QLatin1String("insert N"))
                        list->insertItem(1, QStringLiteral("N"));
                    else
                        list->addItem(QStringLiteral("E"));
                };
                f.printAll();
                return trace;
            }();
            QCOMPARE(f.browser->printed, printed);
            // Only a run that loads ahead has a preload to discard.
            QCOMPARE(f.browser->discarded, overlap ? discarded : QStringList {});
            QCOMPARE(f.dialogs.messages.last().text, successText);
        }
        // The steps, with their status texts, match whether or not the next entry was loaded
        // ahead.
        QCOMPARE(traces[1].steps, traces[0].steps);
    }

    void printAll_listShortenedDuringWait_endsWithListIndexError()
    {
        Fixture f;
        // One page at a time, so that B waits for its own load, and the list changes meanwhile.
        setOverlap(f, false);
        f.setPages({ QStringLiteral("A"), QStringLiteral("B") });
        f.browser->loadMs = 20;
        f.browser->onNavigate = [&](const QString& address) {
            if (address == QLatin1String("B"))
                QTimer::singleShot(0, f.form.get(), [&] { named<PageListBox>(*f.form, "pageList")->clear(); });
        };
        f.printAll();
        QCOMPARE(f.browser->printed, QStringList { "A" });
        // The run stops at B's navigation with its status left there, and neither the beep nor the
        // closing message of a finished run comes; the one message reports the index, 1, that fell
        // outside the list.
        QCOMPARE(f.form->statusText(), QStringLiteral("Navigating: B"));
        QCOMPARE(f.dialogs.beeps, 0);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].caption, QStringLiteral("Dorvantis"));
        QVERIFY(f.dialogs.messages[0].text.startsWith(QStringLiteral("List index out of bounds (1)")));
    }

    void printAll_failureResult_endsRunKeepingStatusWithoutClosingMessage_data()
    {
        QTest::addColumn<bool>("inPrint");
        QTest::addColumn<QString>("status");
        QTest::newRow("print fails") << true << QStringLiteral("Printing: B");
        QTest::newRow("navigate fails") << false << QStringLiteral("Navigating: B");
    }

    void printAll_failureResult_endsRunKeepingStatusWithoutClosingMessage()
    {
        QFETCH(bool, inPrint);
        QFETCH(QString, status);
        Fixture f;
        f.setPages({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") });
        named<QSpinBox>(*f.form, "delaySpin")->setValue(1);
        const QString failure = QStringLiteral("No default printer is set up.");
        f.browser->loadFailure = failure;
        // In the print row, B's print fails, set at B's navigation so that A prints normally; in
        // the other row, B's load is refused.
        if (inPrint)
            f.browser->onNavigate = [&](const QString& page) {
                if (page == QLatin1String("B"))
                    f.browser->printFailure = failure;
            };
        else
            f.browser->refused = { QStringLiteral("B") };
        // Keeps each page's delay short.
        connect(f.browser, &dv::PageSource::loaded, f.browser, [&] {
            // The delay ends 10 ms after each load, so the 1 s delay does get started, which lets
            // the test check that it is stopped, without the test waiting it out.
            QTimer::singleShot(10, f.browser, [&] { f.endDelayNow(); });
        });
        f.printAll();

        // The status stays on the step that failed, and the failure text comes as the only
        // message, with the error icon and no beep.
        QCOMPARE(f.form->statusText(), status);
        QCOMPARE(f.browser->printed, QStringList { "A" });
        QCOMPARE(f.dialogs.beeps, 0);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages[0].text, failure);
        QCOMPARE(f.dialogs.messages[0].flags, int(dv::MB_ICONERROR));
        // Neither the delay timer nor the progress bar outlives the failure.
        QVERIFY(!f.form->findChild<QTimer*>(QStringLiteral("delayTimer"))->isActive());
        QVERIFY(named<QProgressBar>(*f.form, "runProgress")->isHidden());

        // The failed run left nothing behind: the next one runs normally.
        f.browser->printFailure.clear();
        f.browser->refused.clear();
        f.browser->onNavigate = nullptr;
        named<QSpinBox>(*f.form, "delaySpin")->setValue(0);
        f.printAll();
        QCOMPARE(f.dialogs.messages.last().text, successText);
    }

    void commandsDuringRun_onlyBeep()
    {
        Fixture f;
        f.setPages({ QStringLiteral("A"), QStringLiteral("B") });
        f.form->show();
        f.form->followPageList(); // buttons enabled while the list has entries
        f.browser->onPrint = [&](const QString& page) {
            if (page != QLatin1String("A"))
                return;
            // While A prints, four commands are tried: the Print All action, both buttons and
            // showing the caret entry; each is refused with one beep.
            named<QAction>(*f.form, "printAllAction")->trigger();
            named<QPushButton>(*f.form, "printAllButton")->click();
            named<QPushButton>(*f.form, "printPreviewButton")->click();
            // A double-click would load another page into the browser the run prints from.
            named<PageListBox>(*f.form, "pageList")->setCurrentRow(1);
            f.form->showCaretEntry();
        };
        f.printAll();
        // Only the run's own two pages load; the caret entry was never shown and nothing was
        // previewed.
        QCOMPARE(f.browser->navigations, (QStringList { "A", "B" }));
        QVERIFY(f.previewed.isEmpty());
        QCOMPARE(f.dialogs.beeps, 4 + 1); // four refused commands, then the run's own
        QCOMPARE(f.dialogs.messages.size(), 1);
    }

    void printAll_loadNeverCompletes_isGivenUpAndRunGoesOn()
    {
        Fixture f(300);
        f.setPages({ QStringLiteral("A"), QStringLiteral("hangs"), QStringLiteral("C") });
        f.browser->hanging = { QStringLiteral("hangs") };
        QElapsedTimer wall;
        wall.start();
        f.printAll();
        // The run waited at least the 300 ms bound before giving up the page.
        QVERIFY(wall.elapsed() >= 300);
        QCOMPARE(f.browser->stops, 1);
        // The given-up page still prints, after one stop, and is logged as a navigate error.
        QCOMPARE(f.browser->printed, (QStringList { "A", "hangs", "C" }));
        QCOMPARE(f.logLines(), QStringList { QStringLiteral("Navigate Error: hangs") });
        QCOMPARE(f.dialogs.messages.last().text, withErrorsText);
    }

    void closeDuringRun_takesEffectAfterClosingMessage()
    {
        Fixture f;
        f.setPages({ QStringLiteral("A"), QStringLiteral("B") });
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        f.browser->onPrint = [&](const QString& page) {
            // Exit is asked for while A prints.
            if (page == QLatin1String("A"))
                named<QAction>(*f.form, "exitAction")->trigger();
        };
        bool visibleAtMessage = false;
        f.dialogs.onMessage = [&](const dv::test::ShownMessage&) { visibleAtMessage = f.form->isVisible(); };
        f.printAll();
        QCOMPARE(f.browser->printed, (QStringList { "A", "B" }));
        // The run finished B first, and the window was still shown when the closing message came;
        // only after that does the window close.
        QVERIFY(visibleAtMessage);
        QVERIFY(!f.form->isVisible());
    }

    void preview_emptyList_onlyBeeps()
    {
        Fixture f;
        f.previewCurrent();
        // With no entries, preview only beeps: no load, no preview, no message.
        QCOMPARE(f.dialogs.beeps, 1);
        QVERIFY(f.browser->navigations.isEmpty());
        QVERIFY(f.previewed.isEmpty());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    void preview_caretEntry_isLoadedAndPreviewedQuietly()
    {
        Fixture f;
        f.setPages({ QStringLiteral("A"), QStringLiteral("bad"), QStringLiteral("C") });
        f.browser->failing = { QStringLiteral("bad") };
        // NoUpdate moves the caret to bad without selecting it, so the preview follows the caret,
        // not a selection.
        named<PageListBox>(*f.form, "pageList")->setCurrentRow(1, QItemSelectionModel::NoUpdate);
        // The status is set beforehand to show that the preview leaves it alone.
        f.form->setStatusText(QStringLiteral("before"));
        named<QSpinBox>(*f.form, "delaySpin")->setValue(5);
        f.previewCurrent();
        QCOMPARE(f.browser->navigations, QStringList { "bad" });
        QCOMPARE(f.previewed, QStringList { "bad" });
        QCOMPARE(f.form->navigateErrorCount(), qint64(1)); // counted and logged, nothing shown
        QCOMPARE(f.logLines(), QStringList { QStringLiteral("Navigate Error: bad") });
        QCOMPARE(f.form->statusText(), QStringLiteral("before"));
        QCOMPARE(f.dialogs.beeps, 0);
        QVERIFY(f.dialogs.messages.isEmpty());

        // No caret yet: the first entry.
        Fixture g;
        g.setPages({ QStringLiteral("first"), QStringLiteral("second") });
        named<PageListBox>(*g.form, "pageList")->setCurrentRow(-1);
        g.previewCurrent();
        QCOMPARE(g.previewed, QStringList { "first" });
    }

    void menuItems_actOnlyWhileButtonsAreEnabled()
    {
        Fixture f;
        // With an empty list and the buttons not yet following it, both menu items do nothing at
        // all, not even beep.
        named<QAction>(*f.form, "printAllAction")->trigger();
        named<QAction>(*f.form, "printPreviewAction")->trigger();
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.dialogs.beeps, 0);
        f.setPages({ QStringLiteral("A") });
        // followPageList enables the buttons now that the list has an entry, and from then on the
        // items act.
        f.form->followPageList();
        named<QAction>(*f.form, "printAllAction")->trigger();
        // The command may still be running when trigger returns, so the check waits for it to end.
        QVERIFY(QTest::qWaitFor([&] { return !f.form->isCommandRunning(); }));
        QCOMPARE(f.browser->printed, QStringList { "A" });
        named<QAction>(*f.form, "printPreviewAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !f.form->isCommandRunning(); }));
        QCOMPARE(f.previewed, QStringList { "A" });
    }

    // A stopped run is offered once; yes takes up its list where it stopped, to the
    // same destination, with the Error Log lines of before, and its journal goes when it completes.
    void stoppedRun_answeredYes_continuesFromTheFirstEntryNotDone()
    {
        OwnJournals own;
        QTemporaryDir out;
        const QStringList entries {"A", "bad", "C", "D"};
        // A journal for four entries with A printed and bad failed to load: two are done, so C is
        // the first entry not done.
        stoppedRun(entries, out.path(), {"printed A", "navigate-error bad"});
        Fixture f;
        f.setPages({QStringLiteral("other")});
        f.dialogs.answerYes = true;
        f.form->offerToContinueStoppedRun();
        // Waits up to 20 s for the continued run to end.
        QVERIFY(f.waitForCommandEnd(20000));

        QCOMPARE(f.dialogs.questions, QStringList {"The last print run stopped after 2 of 4 pages. Continue it?"});
        // Yes replaces the window's own list, other, with the stopped run's four entries and
        // restores its PDF folder.
        QCOMPARE(named<PageListBox>(*f.form, "pageList")->entries(), entries);
        QCOMPARE(
            f.form->printDestination(), (dv::PrintDestination {dv::PrintDestination::Kind::PdfFolder, out.path()}));
        QCOMPARE(f.browser->navigations, (QStringList {"C", "D"}));
        QStringList delivered;
        for (const auto& d : f.output->delivered)
            delivered << QStringLiteral("%1 %2").arg(d.position).arg(d.address);
        // Positions count from 1 in the whole list, so C and D go out as 3 and 4, not as 1 and 2.
        QCOMPARE(delivered, (QStringList {"3 C", "4 D"}));
        QCOMPARE(f.output->finished, 1);
        // The Error Log starts with the stopped run's line, and the closing message counts it as
        // an error of this run.
        QCOMPARE(f.logLines(), QStringList {"Navigate Error: bad"});
        QCOMPARE(f.dialogs.messages.last().text, withErrorsText);
        // Completing the run removes its journal.
        QCOMPARE(own.journals(), QStringList());

        // Nothing is left to offer.
        f.form->offerToContinueStoppedRun();
        QCOMPARE(f.dialogs.questions.size(), 1);
    }

    // No is kept with the run: no window asks about it again, and its journal stays
    // for the command line to continue.
    void stoppedRun_answeredNo_isNotAskedAgain()
    {
        OwnJournals own;
        QTemporaryDir out;
        const QString journal = stoppedRun({"A", "B", "C"}, out.path(), {"printed A"});
        {
            Fixture f;
            f.setPages({QStringLiteral("mine")});
            // answerYes is left as the fixture has it, so the question gets no; the window keeps
            // its own list and starts nothing.
            f.form->offerToContinueStoppedRun();
            QCOMPARE(f.dialogs.questions, QStringList {"The last print run stopped after 1 of 3 pages. Continue it?"});
            QVERIFY(!f.form->isCommandRunning());
            QVERIFY(f.browser->navigations.isEmpty());
            QCOMPARE(named<PageListBox>(*f.form, "pageList")->entries(), QStringList {"mine"});
        }
        // The first window is gone before this one asks, so the decline must be known from the
        // journal alone.
        Fixture g;
        g.dialogs.answerYes = true;
        g.form->offerToContinueStoppedRun();
        QVERIFY(g.dialogs.questions.isEmpty());
        QVERIFY(!g.form->isCommandRunning());
        QCOMPARE(own.journals(), QStringList {journal});
        const dv::JournalContents read = dv::readJournal(journal);
        // The journal records the decline, and firstNotDone is 1, B's index counting from 0.
        QVERIFY(read.declinedInWindow);
        QCOMPARE(read.firstNotDone(), qint64(1));
    }

    // A window run keeps a journal while it goes on; one an error ends keeps it, to be
    // offered by the next window, and one that completes removes it.
    void windowRun_keepsItsJournalUntilItCompletes()
    {
        OwnJournals own;
        QStringList journalsWhilePrinting;
        {
            Fixture f;
            f.setPages({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
            f.browser->onNavigate = [&](const QString& page) {
                // Counted at each navigation: one journal already exists at A's navigation, and
                // there is still one at B's.
                journalsWhilePrinting << QString::number(own.journals().size());
                // B's print fails, which ends the run after one of three pages.
                if (page == QLatin1String("B"))
                    f.browser->printFailure = QStringLiteral("The printer went away.");
            };
            f.printAll();
            QCOMPARE(f.dialogs.messages.last().text, QStringLiteral("The printer went away."));
        }
        QCOMPARE(journalsWhilePrinting, (QStringList {"1", "1"}));
        // The failed run's journal stays for the next window.
        QCOMPARE(own.journals().size(), 1);

        Fixture g;
        g.dialogs.answerYes = true;
        g.form->offerToContinueStoppedRun();
        QVERIFY(g.waitForCommandEnd(20000));
        QCOMPARE(g.dialogs.questions, QStringList {"The last print run stopped after 1 of 3 pages. Continue it?"});
        // The next window resumes at B and, on success, removes the journal.
        QCOMPARE(g.browser->printed, (QStringList {"B", "C"}));
        QCOMPARE(g.dialogs.messages.last().text, successText);
        QCOMPARE(own.journals(), QStringList());
    }

    // Save Run Report writes the last run, entry by entry as the Error Log has it, as JSON Lines.
    void saveRunReport_writesTheLastRun()
    {
        OwnJournals own;
        Fixture f;
        auto* button = named<QPushButton>(*f.form, "saveRunReportButton");
        auto* action = named<QAction>(*f.form, "saveRunReportAction");
        // Both are disabled until there is a run to report.
        QVERIFY(!button->isEnabled());
        QVERIFY(!action->isEnabled());
        f.setPages({QStringLiteral("good"), QStringLiteral("bad"), QStringLiteral("broken")});
        f.browser->failing = {QStringLiteral("bad")};
        f.browser->unprintable = {QStringLiteral("broken")};
        f.printAll();
        QVERIFY(button->isEnabled());
        QVERIFY(action->isEnabled());

        const QString first = own.dir.filePath(QStringLiteral("first.jsonl"));
        const QString second = own.dir.filePath(QStringLiteral("second.jsonl"));
        // Three save answers: first, second and an empty reply, which cancels the third save.
        f.dialogs.fileReplies = {{first}, {second}, {}};
        button->click();
        action->trigger();
        action->trigger(); // cancelled: nothing written
        // The save dialog was asked all three times, the cancelled one included.
        QCOMPARE(f.dialogs.filtersAsked.size(), 3);

        const QList<QJsonObject> report = jsonLinesAt(first);
        // Three entry lines in list order, then a summary line with no address or outcome.
        QCOMPARE(fieldOf(report, "address"), (QStringList {"good", "bad", "broken", QString()}));
        QCOMPARE(fieldOf(report, "outcome"), (QStringList {"printed", "navigate-error", "print-error", QString()}));
        QStringList messages = fieldOf(report.mid(0, 3), "message");
        messages.removeAll(QString());
        // The entry lines' non-empty messages are exactly the Error Log's lines.
        QCOMPARE(messages, f.logLines());
        QCOMPARE(report.last().value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        // printed is 1: only good has the printed outcome, though bad, whose load failed, was
        // printed too.
        QCOMPARE(report.last().value(QStringLiteral("printed")).toInt(), 1);
        QCOMPARE(jsonLinesAt(second), report);
        // Only the two chosen report files lie directly in the folder.
        QCOMPARE(QDir(own.dir.path()).entryList({QStringLiteral("*.jsonl")}, QDir::Files),
            (QStringList {"first.jsonl", "second.jsonl"}));
    }
};

// QTEST_MAIN makes the application object and runs every private slot in order.
QTEST_MAIN(TestPrintRun)
#include "tst_printrun.moc"

