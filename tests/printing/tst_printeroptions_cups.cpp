// Printer options end to end on the private CUPS scheduler, on a queue with a
// printer description (two-sided, colour, trays) and on an IPP Everywhere printer:
// from the command line, each option reaches the captured job as asked, a value
// the queue does not offer is a usage error naming what it offers, page ranges cut
// PDF outputs, and a run's own page setup leaves the stored one alone and holds
// across --resume. Through the window: the Printer Options dialog offers what the
// queue offers, its choices reach the job, and a stored value the queue no longer
// offers falls back with a status note. Needs the private_cups fixture.
#include "enginefixture.h"
#include "modal.h"
#include "pagesetup.h"
#include "printeroptions.h"
#include "printeroptionsdialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using dv::test::named;
using dv::test::PrivateCups;

namespace {

// A marker unique to this call, from the process id and a counter, e.g. "o4321x1" then "o4321x2"
// for process 4321, so page names and job titles from parallel test processes or repeated calls
// never match each other.
QString token()
{
    static int n = 0;
    return QStringLiteral("o%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// The queues every test here prints on, added once.
QString duplexQueue()
{
    // The process id in each queue name keeps two test processes on the same scheduler from adding
    // or removing each other's queues.
    return QStringLiteral("duplex_%1").arg(QCoreApplication::applicationPid());
}
QString everywhereQueue()
{
    return QStringLiteral("everywhere_%1").arg(QCoreApplication::applicationPid());
}

// A local page of `sheets` A4 sheets or so, each showing marker and its number.
QString writePage(const QDir& dir, const QString& marker, int sheets = 1)
{
    // Every sheet after the first opens with an h1 that forces a page break, so sheets 3 makes a
    // page of three printed sheets, each headed with marker and "sheetN".
    const QString path = dir.filePath(marker + QStringLiteral(".html"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray body;
    for (int sheet = 1; sheet <= sheets; ++sheet)
        body += QByteArray(sheet > 1 ? "<h1 style=\"break-before: page\">" : "<h1>") + marker.toUtf8() + " sheet"
            + QByteArray::number(sheet) + "</h1>";
    // The title is the marker; the file is closed when it goes out of scope at the return.
    file.write(
        "<!DOCTYPE html><html><head><title>" + marker.toUtf8() + "</title></head><body>" + body + "</body></html>");
    return path;
}

// Exit code -1 means the program did not exit normally (it crashed or was killed); err holds all
// its standard error.
struct Run {
    int exitCode = -1;
    QString err;
};

/// The built program from a script, with no display and a home of its own.
struct Script {
    // Removing DISPLAY and WAYLAND_DISPLAY leaves the program no display, and pointing HOME and
    // the XDG directories into dir gives each Script its own settings, journals and runtime
    // directory; the caller owns the returned process until finish deletes it.
    QProcess* start(const QStringList& arguments)
    {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(
            QStringLiteral("XDG_STATE_HOME"), stateHome.isEmpty() ? dir.filePath(QStringLiteral("state")) : stateHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        // The runtime directory is made owner-only, the permissions the XDG base directory rules
        // require of it.
        QFile::setPermissions(
            dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir.path());
        process->start(QStringLiteral(DV_EXECUTABLE_PATH), arguments);
        return process;
    }
    // Waits up to 180 s and kills the process past that; errSoFar carries what runAndStop already
    // read, since readAllStandardError empties the buffer and that text would otherwise be lost.
    Run finish(QProcess* process, const QString& errSoFar = QString())
    {
        if (!process->waitForFinished(180000))
            process->kill();
        // A killed or crashed process counts as exit code -1, so a test asserting an exit code can
        // tell it from a program that exited by itself.
        Run run {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
            errSoFar + QString::fromUtf8(process->readAllStandardError())};
        delete process;
        return run;
    }
    Run run(const QStringList& arguments) { return finish(start(arguments)); }
    // Runs until `printed` entries have printed, then stops it with SIGTERM.
    Run runAndStop(const QStringList& arguments, int printed)
    {
        // Standard error is read every 100 ms and the ": printed" lines counted; the loop stops on
        // reaching printed, after 120 s, or once the program has exited by itself.
        QProcess* process = start(arguments);
        QString err;
        QElapsedTimer waited;
        waited.start();
        while (err.count(QStringLiteral(": printed")) < printed && waited.elapsed() < 120000
            && process->state() != QProcess::NotRunning) {
            process->waitForReadyRead(100);
            err += QString::fromUtf8(process->readAllStandardError());
        }
        ::kill(pid_t(process->processId()), SIGTERM);
        // The SIGTERM goes out even if the loop ended on its time limit, so a stalled run still
        // ends.
        return finish(process, err);
    }
    // Lies under the XDG_CONFIG_HOME that start sets, so a test can write settings the program
    // will read.
    QString settingsPath() const { return dir.filePath(QStringLiteral("config/dorvantis/registry.json")); }
    // Polls the scheduler up to 30 s until at least wanted jobs carry these titles, wanted being
    // one per entry unless count says otherwise; on timeout it returns what it last found, so the
    // caller's size check reports the shortfall.
    QList<PrivateCups::Job> jobsFor(const QStringList& entries, int count = -1)
    {
        QList<PrivateCups::Job> jobs;
        const int wanted = count < 0 ? int(entries.size()) : count;
        (void)QTest::qWaitFor([&] { return (jobs = cups.jobsTitled(entries)).size() >= wanted; }, 30000);
        return jobs;
    }

    // Removed with everything in it when the Script is destroyed.
    QTemporaryDir dir;
    PrivateCups cups;
    /// Where run journals go; one of the script's own unless set.
    QString stateHome;
};

// "595 x 420": a PDF's first page in whole points, as pdfinfo reports it.
QString pageSize(const QString& pdfPath)
{
    // Reads pdfinfo's "Page size" line and rounds each side to whole points: A5 across is 210 by
    // 148 mm, 595.28 by 419.53 points, which rounds to "595 x 420".
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdfPath});
    info.waitForFinished(30000);
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                                             .match(QString::fromUtf8(info.readAllStandardOutput()));
    // With no match both captures are empty and read as 0, giving "0 x 0", which any expected size
    // rejects.
    return QStringLiteral("%1 x %2").arg(qRound(size.captured(1).toDouble())).arg(qRound(size.captured(2).toDouble()));
}

// pdfinfo's "Pages" count; 0 when the line is missing or pdfinfo could not read the file.
int pageCount(const QString& pdfPath)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdfPath});
    info.waitForFinished(30000);
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
        .match(QString::fromUtf8(info.readAllStandardOutput()))
        .captured(1)
        .toInt();
}

// Collects each item's data, not its text; the printer-default entry carries an empty QString,
// which is why the expected lists start with QString().
QStringList itemValues(const QComboBox* combo)
{
    QStringList values;
    for (int i = 0; i < combo->count(); ++i)
        values << combo->itemData(i).toString();
    return values;
}

} // namespace

// Each test needs the private_cups scheduler and the two queues initTestCase adds; command-line
// tests start the built program through Script, the window tests use EngineFixture in this
// process.
class TestPrinterOptionsCups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const PrivateCups cups;
        // select must find the running scheduler; a failure here stops the whole run before any
        // test, rather than each test failing alone.
        QVERIFY2(cups.select(), "the private_cups fixture is not running");
        QVERIFY(cups.addDuplexQueue(duplexQueue()));
        QVERIFY(cups.addEverywhereQueue(everywhereQueue()));
    }
    // Removes the two queues added for this process, so repeated runs do not leave them behind on
    // the shared scheduler.
    void cleanupTestCase()
    {
        const PrivateCups cups;
        cups.removeQueue(duplexQueue());
        cups.removeQueue(everywhereQueue());
    }

    // The expected entries are whole space-separated pieces that must appear in the job's options,
    // not the full list; the queue may add others.
    void printAll_withOptions_jobGetsWhatWasAsked_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QStringList>("options");
        // What the captured job's options hold: the IPP attributes, and for the
        // queue with a printer description the choices of it they select.
        QTest::addColumn<QStringList>("expected");
        // Sheets of a three-sheet page the printer got (-1: not looked at; two-sided,
        // the filters may add a blank back): an IPP printer gets page ranges and
        // pages per sheet done by the scheduler's filters.
        QTest::addColumn<int>("sheets");
        // On the queue with a printer description each IPP attribute comes with the description's
        // choice it selects, e.g. two-sided-long-edge with Duplex=DuplexNoTumble.
        QTest::newRow("description: all at once")
            << duplexQueue()
            << QStringList {"--copies", "2", "--sides", "two-sided-long-edge", "--monochrome", "--number-up", "4", "-o",
                   "media-source=manual", "--page-ranges", "1-2,5"}
            << QStringList {"copies=2", "sides=two-sided-long-edge", "Duplex=DuplexNoTumble",
                   "print-color-mode=monochrome", "ColorModel=Gray", "number-up=4", "InputSlot=Manual",
                   "page-ranges=1-2,5"}
            << -1;
        QTest::newRow("description: short edge in colour from the upper tray")
            << duplexQueue()
            << QStringList {"--sides", "two-sided-short-edge", "--color", "-o", "media-source=top", "-o",
                   "print-quality=normal"}
            << QStringList {"sides=two-sided-short-edge", "Duplex=DuplexTumble", "print-color-mode=color",
                   "InputSlot=Upper", "print-quality=4", "cupsPrintQuality=Normal"}
            << -1;
        // An option the description itself defines, given with -o, goes to the job as written.
        QTest::newRow("description: one-sided, and an option of its own")
            << duplexQueue() << QStringList {"--sides", "one-sided", "-o", "Resolution=600dpi"}
            << QStringList {"sides=one-sided", "Duplex=None", "Resolution=600dpi"} << -1;
        QTest::newRow("description: paper by its everyday name")
            << duplexQueue() << QStringList {"-o", "media=Tabloid"} << QStringList {"media=Tabloid", "PageSize=Tabloid"}
            << -1;
        QTest::newRow("everywhere: copies, sides, colour, tray, quality")
            << everywhereQueue()
            << QStringList {"--copies", "3", "--sides", "two-sided-short-edge", "--monochrome", "-o",
                   "media-source=photo", "-o", "print-quality=draft"}
            << QStringList {"copies=3", "sides=two-sided-short-edge", "print-color-mode=monochrome",
                   "media-col={media-source=photo}", "print-quality=draft"}
            << -1;
        QTest::newRow("everywhere: long edge in colour at high quality")
            << everywhereQueue()
            << QStringList {"--sides", "two-sided-long-edge", "--color", "-o", "print-quality=high"}
            << QStringList {"sides=two-sided-long-edge", "print-color-mode=color", "print-quality=high"} << -1;
        // With no options all three sheets reach the printer, the baseline the two rows below
        // compare with.
        QTest::newRow("everywhere: every sheet") << everywhereQueue() << QStringList {} << QStringList {} << 3;
        // Only the first space-separated piece of media-col is checked: IPP gives x-dimension in
        // hundredths of a millimetre, so 14800 is A5's 148 mm width; the priority of 80 only needs
        // to be accepted for the run to exit 0.
        QTest::newRow("everywhere: paper by its everyday name, a priority of 1 to 100")
            << everywhereQueue() << QStringList {"-o", "media=A5", "-o", "job-priority=80"}
            << QStringList {"media-col={media-size={x-dimension=14800"} << -1;
        // Ranges 2-3 of three sheets leave 2; two pages per sheet on three pages also gives 2
        // sheets, the last half filled.
        QTest::newRow("everywhere: page ranges")
            << everywhereQueue() << QStringList {"--page-ranges", "2-3"} << QStringList {} << 2;
        QTest::newRow("everywhere: two pages per sheet")
            << everywhereQueue() << QStringList {"--number-up", "2"} << QStringList {} << 2;
    }
    void printAll_withOptions_jobGetsWhatWasAsked()
    {
        QFETCH(QString, queue);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(int, sheets);
        Script s;
        const QString marker = token();
        const QString page = writePage(QDir(s.dir.path()), marker, 3);
        // A delay of 0 lets the single entry print without waiting between entries.
        const Run run = s.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"),
                                  QStringLiteral("0"), QStringLiteral("--to"), queue}
            + options + QStringList {page});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QList<PrivateCups::Job> jobs = s.jobsFor({page});
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].queue, queue);
        // Options are split on spaces, so each expected item must match a whole piece; a value
        // with spaces can only be checked by its first piece.
        const QStringList got = jobs[0].options.split(QLatin1Char(' '));
        for (const QString& option : expected)
            QVERIFY2(got.contains(option), qPrintable(option + QStringLiteral(" not in: ") + jobs[0].options));
        // -1 skips the count, as on two-sided rows where the filters may add a blank back.
        if (sheets >= 0)
            QCOMPARE(pageCount(jobs[0].pdfPath), sheets);
    }

    // Each value is refused before printing with exit code 2; the message column is a substring of
    // the error, so the paper row checks only up to its first offered size and the comma after it.
    void printAll_valueTheQueueDoesNotOffer_isAUsageErrorNamingWhatItOffers_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("description: high quality")
            << duplexQueue() << QStringList {"-o", "print-quality=high"}
            << QStringLiteral("does not support print-quality 5 (high); it offers print-quality 4 (normal).");
        QTest::newRow("description: three pages per sheet")
            << duplexQueue() << QStringList {"--number-up", "3"}
            << QStringLiteral("does not support --number-up 3; it offers --number-up 1, 2, 4, 6, 9, 16.");
        QTest::newRow("description: a tray it has not")
            << duplexQueue() << QStringList {"-o", "media-source=photo"}
            << QStringLiteral("does not support media-source photo; it offers media-source auto, by-pass-tray, top, "
                              "bottom, large-capacity, manual, envelope.");
        QTest::newRow("everywhere: too many copies")
            << everywhereQueue() << QStringList {"--copies", "10000"}
            << QStringLiteral("does not support --copies 10000; it offers 1 to 9999 copies.");
        QTest::newRow("everywhere: a tray it has not")
            << everywhereQueue() << QStringList {"-o", "media-source=tray-7"}
            << QStringLiteral("does not support media-source tray-7; it offers media-source auto, main, photo.");
        QTest::newRow("everywhere: an output bin it has not")
            << everywhereQueue() << QStringList {"-o", "output-bin=nowhere"}
            << QStringLiteral("does not support -o output-bin=nowhere; it offers output-bin face-up.");
        QTest::newRow("everywhere: paper it has not")
            << everywhereQueue() << QStringList {"-o", "media=A7"}
            << QStringLiteral("does not support -o media=A7; it offers media oe_photo-l_3.5x5in,");
        // A value that cannot be parsed gets the parser's own message, not the queue's list, with
        // the same exit code.
        QTest::newRow("everywhere: sides that cannot be parsed")
            << everywhereQueue() << QStringList {"--sides", "duplex"}
            << QStringLiteral("--sides takes one-sided, two-sided-long-edge, two-sided-short-edge, not \"duplex\".");
    }
    void printAll_valueTheQueueDoesNotOffer_isAUsageErrorNamingWhatItOffers()
    {
        QFETCH(QString, queue);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        Script s;
        const QString page = writePage(QDir(s.dir.path()), token());
        const Run run = s.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"),
                                  QStringLiteral("0"), QStringLiteral("--to"), queue}
            + options + QStringList {page});
        // Exit code 2 marks a usage error, which a failed print would not give.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Refused before any page loads.
        QVERIFY2(!run.err.contains(QStringLiteral("Page 1 of")), qPrintable(run.err));
        // The second of waiting gives a job sent by mistake time to reach the scheduler before its
        // absence is checked.
        QTest::qWait(1000);
        QVERIFY(s.cups.jobsTitled({page}).isEmpty());
    }

    // Two entries, of three sheets and of one, are printed to PDFs with page ranges, and the run
    // with printer options is refused.
    void printAll_toPdf_pageRangesCutEachEntry_andPrinterOptionsAreRefused()
    {
        Script s;
        const QDir dir(s.dir.path());
        const QString long1 = token();
        const QString short1 = token();
        const QStringList entries {writePage(dir, long1, 3), writePage(dir, short1, 1)};
        const QString folder = s.dir.filePath(QStringLiteral("out"));
        Run run = s.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"),
                            QStringLiteral("--pdf-dir"), folder, QStringLiteral("--page-ranges"), QStringLiteral("2-3")}
            + entries);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The one-sheet entry has no sheet in range: it leaves no file.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString text = PrivateCups::pdfText(QDir(folder).filePath(files[0]));
        QVERIFY2(!text.contains(long1 + QStringLiteral(" sheet1")) && text.contains(long1 + QStringLiteral(" sheet2"))
                && text.contains(long1 + QStringLiteral(" sheet3")),
            qPrintable(text));

        const QString pdf = s.dir.filePath(QStringLiteral("run.pdf"));
        // Into one PDF, range 1 keeps the first sheet of each entry, two pages in all.
        run = s.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--pdf"), pdf,
                        QStringLiteral("--page-ranges"), QStringLiteral("1")}
            + entries);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(pageCount(pdf), 2);

        run = s.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--pdf"), pdf,
                        QStringLiteral("--monochrome"), QStringLiteral("--number-up"), QStringLiteral("2")}
            + entries);
        // Colour mode and pages per sheet need a printer, so a PDF run with them is a usage error,
        // exit code 2.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral(
                     "A run to PDF files cannot use --monochrome, --number-up: only a printer can do that.")),
            qPrintable(run.err));
    }

    // Stopped after the first entry and continued: every entry prints with the
    // run's own page setup and options, and the stored page setup stays as it was.
    void printAll_pageSetupOptions_shapeThatRunOnly_andHoldAcrossResume()
    {
        Script s;
        QDir().mkpath(QFileInfo(s.settingsPath()).path());
        // A page setup is stored before the run, so the end can show the run's own setup did not
        // replace it.
        dv::RegistryStore registry(s.settingsPath());
        dv::PageSetup stored;
        stored.paper = QPageSize(QPageSize::Letter);
        stored.marginsMm = QMarginsF(20, 20, 20, 20);
        stored.headerFooter = true;
        QVERIFY(dv::savePageSetup(registry, stored, dv::PageSetup {}));

        QStringList entries;
        for (int i = 0; i < 4; ++i)
            entries << writePage(QDir(s.dir.path()), token());
        const QStringList asked {QStringLiteral("--paper"), QStringLiteral("A5"), QStringLiteral("--landscape"),
            QStringLiteral("--margins"), QStringLiteral("5,5,5,5"), QStringLiteral("--no-header-footer"),
            QStringLiteral("--sides"), QStringLiteral("two-sided-short-edge"), QStringLiteral("--copies"),
            QStringLiteral("2")};
        // A delay of 1 between entries leaves time to stop the program after the first has printed
        // and before the last.
        const Run stopped = s.runAndStop(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"),
                                             QStringLiteral("1"), QStringLiteral("--to"), duplexQueue()}
                + asked + entries,
            1);
        // The program must exit normally with 128 + SIGTERM, since finish turns a death by signal
        // into -1.
        QVERIFY2(stopped.exitCode == 128 + SIGTERM, qPrintable(stopped.err));
        const int printedBefore = int(stopped.err.count(QStringLiteral(": printed")));
        // At least one entry but not all printed, so the resumed run has work left.
        QVERIFY2(printedBefore >= 1 && printedBefore < entries.size(), qPrintable(stopped.err));

        // --resume gets no options, so every setting in its jobs must come from the journal the
        // stopped run wrote.
        const Run resumed = s.run({QStringLiteral("--print-all"), QStringLiteral("--resume")});
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err));
        // The jobs looked for include those printed before the stop, so both runs' output is
        // checked the same way.
        const QList<PrivateCups::Job> jobs = s.jobsFor(entries);
        QCOMPARE(jobs.size(), entries.size());
        for (const PrivateCups::Job& job : jobs) {
            // A5 across, in points; the queue passes the PDF on as it came.
            QCOMPARE(pageSize(job.pdfPath), QStringLiteral("595 x 420"));
            // No "Page 1 of" text shows --no-header-footer held, though the stored setup turns
            // header and footer on.
            QVERIFY2(!PrivateCups::pdfText(job.pdfPath).contains(QStringLiteral("Page 1 of")), qPrintable(job.title));
            const QStringList options = job.options.split(QLatin1Char(' '));
            QVERIFY2(options.contains(QStringLiteral("sides=two-sided-short-edge"))
                    && options.contains(QStringLiteral("copies=2")),
                qPrintable(job.options));
        }
        // The stored page setup reads back exactly as saved, untouched by both runs.
        QCOMPARE(dv::loadPageSetup(dv::RegistryStore(s.settingsPath()), dv::PageSetup {}), stored);
    }

    // The window continues a run a script began, with the script's page setup and
    // printer options.
    void scriptRunStopped_continuedInTheWindow_keepsItsPageSetupAndOptions()
    {
        Script s;
        // The journal goes where the window of this process looks for it.
        s.stateHome = QDir::homePath() + QStringLiteral("/.local/state");
        QStringList entries;
        for (int i = 0; i < 3; ++i)
            entries << writePage(QDir(s.dir.path()), token());
        // The stopped script run asked for A5 across and short-edge two-sided printing; the window
        // is then to continue it.
        const Run stopped = s.runAndStop(
            QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("1"),
                QStringLiteral("--to"), duplexQueue(), QStringLiteral("--paper"), QStringLiteral("A5"),
                QStringLiteral("--landscape"), QStringLiteral("--sides"), QStringLiteral("two-sided-short-edge")}
                + entries,
            1);
        QVERIFY2(stopped.exitCode == 128 + SIGTERM, qPrintable(stopped.err));

        dv::test::EngineFixture f;
        // The window's question whether to continue the stopped run is answered yes.
        f.dialogs.answerYes = true;
        f.form->offerToContinueStoppedRun();
        QVERIFY2(f.waitForCommandEnd(120000), "the run did not end");
        // Exactly one message, the completion note, so no error or other question came up on the
        // way.
        QVERIFY2(
            f.dialogs.messages.size() == 1 && f.dialogs.messages[0].text == QStringLiteral("Successfully completed."),
            qPrintable(f.dialogs.messages.value(0).text));
        const QList<PrivateCups::Job> jobs = s.jobsFor(entries);
        QCOMPARE(jobs.size(), entries.size());
        for (const PrivateCups::Job& job : jobs) {
            // Every job, whether the script or the window printed it, has the script's A5
            // landscape page and its sides.
            QCOMPARE(pageSize(job.pdfPath), QStringLiteral("595 x 420"));
            QVERIFY2(job.options.split(QLatin1Char(' ')).contains(QStringLiteral("sides=two-sided-short-edge")),
                qPrintable(job.options));
        }
    }

    void dialog_offersWhatEachQueueOffers_andItsChoicesReachTheJob()
    {
        dv::test::EngineFixture f;
        // restart lets the form list the queues that initTestCase added after the fixture began.
        f.restart(); // lists the queues added
        auto* printTo = named<QComboBox>(*f.form, "printToBox");
        const int index = printTo->findText(duplexQueue());
        QVERIFY(index >= 0);
        printTo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, so the signal is sent by hand as a user's
        // choice would send it.
        emit printTo->activated(index);

        bool looked = false;
        // whenModal runs this code once the dialog opens modally from the click below; looked
        // shows it ran at all.
        dv::test::whenModal<dv::PrinterOptionsDialog>([&](dv::PrinterOptionsDialog* dialog) {
            looked = true;
            // Each list: the printer's default, then exactly what the queue offers.
            QCOMPARE(itemValues(named<QComboBox>(*dialog, "sidesCombo")),
                (QStringList {QString(), "one-sided", "two-sided-long-edge", "two-sided-short-edge"}));
            QCOMPARE(
                itemValues(named<QComboBox>(*dialog, "colorCombo")), (QStringList {QString(), "monochrome", "color"}));
            QCOMPARE(itemValues(named<QComboBox>(*dialog, "numberUpCombo")),
                (QStringList {QString(), "1", "2", "4", "6", "9", "16"}));
            QCOMPARE(itemValues(named<QComboBox>(*dialog, "mediaSourceCombo")),
                (QStringList {
                    QString(), "auto", "by-pass-tray", "top", "bottom", "large-capacity", "manual", "envelope"}));
            // One quality only: no choice to offer.
            QVERIFY(!dialog->findChild<QComboBox*>(QStringLiteral("qualityCombo")));
            // The copy limit comes from the queue, 9999 here, not a fixed number of the dialog.
            QCOMPARE(named<QSpinBox>(*dialog, "copiesSpin")->maximum(), 9999);

            named<QSpinBox>(*dialog, "copiesSpin")->setValue(2);
            auto* sides = named<QComboBox>(*dialog, "sidesCombo");
            sides->setCurrentIndex(sides->findData(QStringLiteral("two-sided-short-edge")));
            auto* color = named<QComboBox>(*dialog, "colorCombo");
            color->setCurrentIndex(color->findData(QStringLiteral("monochrome")));
            auto* ranges = named<QLineEdit>(*dialog, "pageRangesEdit");
            // A range that cannot be read keeps the dialog open and says why.
            ranges->setText(QStringLiteral("3-1"));
            // With "3-1" in the ranges field, accept must leave the dialog open and name the text
            // in problemLabel.
            dialog->accept();
            QVERIFY(dialog->isVisible());
            QVERIFY(named<QLabel>(*dialog, "problemLabel")->text().contains(QStringLiteral("\"3-1\" is not")));
            ranges->setText(QStringLiteral("1"));
            // With a readable range the second accept closes the dialog, keeping the four choices
            // made here for this queue.
            dialog->accept();
        });
        QTest::mouseClick(named<QPushButton>(*f.form, "printerOptionsButton"), Qt::LeftButton);
        QVERIFY(looked);

        // The job must carry each choice made in the dialog as an IPP option.
        const QString page = f.localPage(token());
        f.setPages({page});
        f.printAll();
        const QList<PrivateCups::Job> jobs = f.jobsFor({page});
        QCOMPARE(jobs.size(), 1);
        const QStringList options = jobs[0].options.split(QLatin1Char(' '));
        for (const QString& option : {QStringLiteral("copies=2"), QStringLiteral("sides=two-sided-short-edge"),
                 QStringLiteral("print-color-mode=monochrome"), QStringLiteral("page-ranges=1")})
            QVERIFY2(options.contains(option), qPrintable(option + QStringLiteral(" not in: ") + jobs[0].options));

        // The IPP Everywhere queue offers its own trays and qualities.
        const int everywhere = printTo->findText(everywhereQueue());
        // Choosing the second queue shows the dialog's lists come from that queue's offers, not
        // from the first queue's.
        printTo->setCurrentIndex(everywhere);
        emit printTo->activated(everywhere);
        looked = false;
        dv::test::whenModal<dv::PrinterOptionsDialog>([&](dv::PrinterOptionsDialog* dialog) {
            looked = true;
            QCOMPARE(itemValues(named<QComboBox>(*dialog, "mediaSourceCombo")),
                (QStringList {QString(), "auto", "main", "photo"}));
            // Unlike the duplex queue, this one offers three qualities, so the quality list
            // appears.
            QCOMPARE(itemValues(named<QComboBox>(*dialog, "qualityCombo")), (QStringList {QString(), "3", "4", "5"}));
            // Nothing chosen for this queue: each at the printer's default.
            QCOMPARE(named<QComboBox>(*dialog, "sidesCombo")->currentIndex(), 0);
            // Rejecting closes the dialog without keeping anything.
            dialog->reject();
        });
        QTest::mouseClick(named<QPushButton>(*f.form, "printerOptionsButton"), Qt::LeftButton);
        QVERIFY(looked);

        // PDF files have no printer to ask: the button says so, and opens nothing.
        const int folder = printTo->findText(QStringLiteral("PDF files in a folder"), Qt::MatchStartsWith);
        // A folder answer is queued before the item is chosen, so any folder question the choice
        // raises is answered with out.
        f.dialogs.fileReplies << QStringList {f.dir.filePath(QStringLiteral("out"))};
        printTo->setCurrentIndex(folder);
        emit printTo->activated(folder);
        // The count before the click, so exactly one new message must follow it.
        const qsizetype shown = f.dialogs.messages.size();
        QTest::mouseClick(named<QPushButton>(*f.form, "printerOptionsButton"), Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), shown + 1);
        QCOMPARE(f.dialogs.messages.last().text,
            QStringLiteral("Printer options are for printers. Choose a printer under \"Print to\" first."));
    }

    // Looked at when the printer is chosen, and at each start for the one chosen.
    void storedValueNoLongerOffered_fallsBackWithAStatusNote_andTheRestIsKept()
    {
        // Of these stored values, the IPP Everywhere queue offers long-edge sides and quality 5
        // but not tray-9, so only the paper source falls back.
        dv::test::EngineFixture f;
        dv::PrinterOptions stored;
        stored.sides = QStringLiteral("two-sided-long-edge");
        stored.mediaSource = QStringLiteral("tray-9");
        stored.quality = 5;
        dv::PrinterOptions kept = stored;
        kept.mediaSource.clear();
        const QString note
            = QStringLiteral("The printer \"%1\" no longer offers paper source tray-9; its default is used.")
                  .arg(everywhereQueue());
        QVERIFY(dv::savePrinterOptions(f.registry, everywhereQueue(), stored));
        f.restart(); // lists the queue
        auto* printTo = named<QComboBox>(*f.form, "printToBox");
        const int index = printTo->findText(everywhereQueue());
        printTo->setCurrentIndex(index);
        emit printTo->activated(index);
        // Choosing the queue reads the stored options at once and shows the note naming the
        // dropped source.
        QCOMPARE(f.form->statusText(), note);
        // The dropped value is also removed from the store, while sides and quality stay.
        QCOMPARE(dv::loadPrinterOptions(f.registry, everywhereQueue()), kept);

        // Stored again, the same value must be caught at start for the queue still chosen, with
        // the same note and the same cleanup.
        QVERIFY(dv::savePrinterOptions(f.registry, everywhereQueue(), stored));
        f.restart();
        QCOMPARE(f.form->statusText(), note);
        QCOMPARE(dv::loadPrinterOptions(f.registry, everywhereQueue()), kept);
    }
};

QTEST_MAIN(TestPrinterOptionsCups)
#include "tst_printeroptions_cups.moc"
