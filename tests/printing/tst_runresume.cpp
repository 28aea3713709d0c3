// The built program stopped in the middle of a run, by SIGKILL or SIGTERM, and then
// continued with --resume: to the private CUPS scheduler, a PDF folder and one PDF
// file, every entry ends up printed exactly once, in list order. Also the run
// report of a mixed list, checked against the Error Log and the jobs. Needs the
// private_cups fixture.
#include "privatecups.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using dv::test::PrivateCups;

namespace {

QString token()
{
    static int n = 0;
    return QStringLiteral("r%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// The processes whose environment holds mark: the program and its engine helpers.
QStringList processesMarked(const QString& mark)
{
    QStringList found;
    const QByteArray wanted = mark.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found << pid;
    }
    return found;
}

struct Fixture {
    Fixture() { QDir().mkpath(dir.filePath(QStringLiteral("out"))); }

    QString localPage(const QString& marker)
    {
        const QString path = dir.filePath(marker + QStringLiteral(".html"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<!DOCTYPE html><html><head><title>" + marker.toUtf8() + "</title></head><body><h1>"
            + marker.toUtf8() + "</h1></body></html>");
        return path;
    }

    QProcess* start(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        // Found again by it, with every engine helper it starts.
        env.insert(mark.section(QLatin1Char('='), 0, 0), mark.section(QLatin1Char('='), 1));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir.path());
        process->start(QStringLiteral(DV_EXECUTABLE_PATH), arguments);
        return process;
    }

    struct Ended {
        int exitCode = -1;
        bool crashed = false;
        QString err;
        QString out;
    };

    Ended finish(QProcess* process, const QString& errSoFar = QString())
    {
        if (!process->waitForFinished(180000))
            process->kill();
        process->waitForFinished(5000);
        Ended ended {process->exitCode(), process->exitStatus() != QProcess::NormalExit,
            errSoFar + QString::fromUtf8(process->readAllStandardError()),
            QString::fromUtf8(process->readAllStandardOutput())};
        delete process;
        return ended;
    }

    // Runs the program until its standard error tells that `printed` entries have
    // printed, then sends it signal.
    Ended runAndSignal(const QStringList& arguments, int printed, int signal)
    {
        QProcess* process = start(arguments);
        QString err;
        const QString line = QStringLiteral(": printed");
        QElapsedTimer waited;
        waited.start();
        while (err.count(line) < printed && waited.elapsed() < 120000 && process->state() != QProcess::NotRunning) {
            process->waitForReadyRead(100);
            err += QString::fromUtf8(process->readAllStandardError());
        }
        ::kill(pid_t(process->processId()), signal);
        return finish(process, err);
    }

    Ended run(const QStringList& arguments) { return finish(start(arguments)); }

    QString journalFolder() const { return dir.filePath(QStringLiteral("state/dorvantis")); }
    QStringList journals() const { return QDir(journalFolder()).entryList({QStringLiteral("*.jsonl")}, QDir::Files); }

    QTemporaryDir dir;
    PrivateCups cups;
    const QString mark = QStringLiteral("DV_RUN_MARK=") + token();
};

// The markers of the pages printed, in the order the text holds them.
QStringList markersIn(const QString& text, const QStringList& markers)
{
    QMap<qsizetype, QString> at;
    for (const QString& marker : markers)
        for (qsizetype from = text.indexOf(marker); from >= 0; from = text.indexOf(marker, from + 1))
            // A marker is the page's title and its heading: counted once per page.
            if (!at.contains(from))
                at.insert(from, marker);
    QStringList inOrder;
    for (const QString& marker : std::as_const(at))
        if (inOrder.isEmpty() || inOrder.last() != marker)
            inOrder << marker;
    return inOrder;
}

QStringList outlineTitles(const QString& pdfPath)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), pdfPath});
    qpdf.waitForFinished(30000);
    QStringList titles;
    const QJsonArray outlines
        = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value(QStringLiteral("outlines")).toArray();
    for (const QJsonValue outline : outlines)
        titles << outline.toObject().value(QStringLiteral("title")).toString();
    return titles;
}

enum class Output { Printer, PdfFolder, PdfFile };

} // namespace

Q_DECLARE_METATYPE(Output)

class TestRunResume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(PrivateCups().select(), "the private_cups fixture is not running"); }

    void stoppedRun_continued_printsEveryEntryOnceInOrder_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("printedBefore");
        const std::pair<const char*, Output> outputs[]
            = {{"printer", Output::Printer}, {"PDF folder", Output::PdfFolder}, {"one PDF", Output::PdfFile}};
        for (const auto& [name, output] : outputs) {
            QTest::addRow("%s, killed after 1", name) << output << int(SIGKILL) << 1;
            QTest::addRow("%s, killed after 4", name) << output << int(SIGKILL) << 4;
            QTest::addRow("%s, terminated after 2", name) << output << int(SIGTERM) << 2;
        }
    }

    void stoppedRun_continued_printsEveryEntryOnceInOrder()
    {
        QFETCH(Output, output);
        QFETCH(int, signal);
        QFETCH(int, printedBefore);
        Fixture f;
        QStringList markers;
        QStringList entries;
        for (int i = 0; i < 6; ++i) {
            markers << token();
            entries << f.localPage(markers.last());
        }
        const QString folder = f.dir.filePath(QStringLiteral("out"));
        const QString pdf = f.dir.filePath(QStringLiteral("out/run.pdf"));
        QStringList target;
        if (output == Output::PdfFolder)
            target = {QStringLiteral("--pdf-dir"), folder};
        if (output == Output::PdfFile)
            target = {QStringLiteral("--pdf"), pdf};

        const Fixture::Ended stopped
            = f.runAndSignal(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("1")}
                    + target + entries,
                printedBefore, signal);
        if (signal == SIGKILL) {
            QVERIFY2(stopped.crashed, qPrintable(stopped.err));
        } else {
            QVERIFY2(!stopped.crashed && stopped.exitCode == 128 + SIGTERM, qPrintable(stopped.err));
            QVERIFY2(stopped.err.contains(QStringLiteral("The run can be continued with --resume.")),
                qPrintable(stopped.err));
        }
        // No engine helper outlives the program (a killed one's helpers follow it).
        QTRY_VERIFY_WITH_TIMEOUT(processesMarked(f.mark).isEmpty(), 10000);
        const int printedAtStop = int(stopped.err.count(QStringLiteral(": printed")));
        QVERIFY2(printedAtStop >= printedBefore && printedAtStop < entries.size(), qPrintable(stopped.err));
        QCOMPARE(f.journals().size(), 1);
        if (output == Output::PdfFile)
            QVERIFY(!QFileInfo::exists(pdf));

        const Fixture::Ended resumed = f.run({QStringLiteral("--print-all"), QStringLiteral("--resume")});
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err));
        QVERIFY2(
            resumed.err.contains(QStringLiteral("Continuing the print run stopped after")), qPrintable(resumed.err));
        QVERIFY2(f.journals().isEmpty(), qPrintable(f.journals().join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(processesMarked(f.mark).isEmpty(), 10000);

        switch (output) {
        case Output::Printer: {
            QList<PrivateCups::Job> jobs;
            // The scheduler captures jobs in their order, a moment after each is handed over.
            (void)QTest::qWaitFor([&] { return (jobs = f.cups.jobsTitled(entries)).size() >= entries.size(); }, 30000);
            QStringList printed;
            for (const PrivateCups::Job& job : jobs)
                printed << markersIn(PrivateCups::pdfText(job.pdfPath), markers);
            QCOMPARE(printed, markers);
            break;
        }
        case Output::PdfFolder: {
            const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            QCOMPARE(files.size(), entries.size());
            QStringList printed;
            for (const QString& file : files)
                printed << markersIn(PrivateCups::pdfText(QDir(folder).filePath(file)), markers);
            QCOMPARE(printed, markers);
            break;
        }
        case Output::PdfFile: {
            QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}), 0);
            QCOMPARE(outlineTitles(pdf), markers);
            QCOMPARE(markersIn(PrivateCups::pdfText(pdf), markers), markers);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("run.pdf")});
            break;
        }
        }
    }

    // A page whose printing takes long: a stop waits for it only so long, and a
    // second signal does not wait at all. Either way the journal stays.
    void stop_whilePagePrintsLong_endsInTimeAndKeepsJournal_data()
    {
        QTest::addColumn<bool>("secondSignal");
        QTest::newRow("the stop's bound runs out") << false;
        QTest::newRow("a second signal") << true;
    }

    void stop_whilePagePrintsLong_endsInTimeAndKeepsJournal()
    {
        QFETCH(bool, secondSignal);
        Fixture f;
        const QString big = f.dir.filePath(QStringLiteral("big.html"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<!DOCTYPE html><title>big</title>");
            for (int i = 0; i < 30000; ++i)
                file.write("<p>A line of a page of many hundreds of sheets, printed for a long while.</p>");
        }
        const QString reportPath = f.dir.filePath(QStringLiteral("report.jsonl"));
        // Its debug log says when the page's printing begins.
        QProcessEnvironment debug;
        debug.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dorvantis.printing.debug=true"));
        QProcess* process = f.start({QStringLiteral("--print-all"), QStringLiteral("--delay=0"),
            QStringLiteral("--pdf-dir"), f.dir.filePath(QStringLiteral("out")), QStringLiteral("--report"), reportPath,
            big, f.localPage(token())}, debug);
        QString err;
        const auto waitFor = [&](const QString& text) {
            return QTest::qWaitFor(
                [&] {
                    process->waitForReadyRead(50);
                    err += QString::fromUtf8(process->readAllStandardError());
                    return err.contains(text);
                },
                60000);
        };
        QVERIFY2(waitFor(QStringLiteral("Page 1 of 2: ")), qPrintable(err));
        // Its load has ended and its printing begun; a stop before that, on a busy
        // machine, would end the run at once and leave nothing for a second signal.
        QVERIFY2(waitFor(QStringLiteral("rendering about")), qPrintable(err));
        ::kill(pid_t(process->processId()), SIGTERM);
        QVERIFY2(waitFor(QStringLiteral("Stopping (signal 15)")), qPrintable(err));
        QElapsedTimer stopping;
        stopping.start();
        if (secondSignal)
            ::kill(pid_t(process->processId()), SIGTERM);
        const Fixture::Ended ended = f.finish(process, err);
        QVERIFY2(!ended.crashed && ended.exitCode == 128 + SIGTERM, qPrintable(ended.err));
        QVERIFY2(stopping.elapsed() < (secondSignal ? 3000 : 15000), qPrintable(QString::number(stopping.elapsed())));
        QVERIFY2(!ended.err.contains(QStringLiteral("Page 2 of 2")), qPrintable(ended.err));
        QCOMPARE(f.journals().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(processesMarked(f.mark).isEmpty(), 10000);
        // Given up at the bound, the run still says what it did; a second signal ends it before that.
        QCOMPARE(QFileInfo::exists(reportPath), !secondSignal);
        if (!secondSignal) {
            QFile report(reportPath);
            QVERIFY(report.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = report.readAll().trimmed().split('\n');
            QCOMPARE(lines.size(), 3);
            const auto outcome = [&lines](int i) {
                return QJsonDocument::fromJson(lines.at(i)).object().value(QStringLiteral("outcome")).toString();
            };
            // A fast machine may finish the big page within the bound.
            QVERIFY2(outcome(0) == QLatin1String("skipped") || outcome(0) == QLatin1String("printed"),
                qPrintable(outcome(0)));
            QCOMPARE(outcome(1), QStringLiteral("skipped"));
        }
    }

    // The printer a stopped run printed to has been taken away: --resume refuses
    // before it hands anything over, and the journal stays for when it is back.
    void stoppedRun_printerGone_isRefusedAndKept()
    {
        Fixture f;
        const QString queue = QStringLiteral("gone_") + token();
        QVERIFY(f.cups.addQueue(queue));
        QStringList entries;
        for (int i = 0; i < 4; ++i)
            entries << f.localPage(token());
        const Fixture::Ended stopped
            = f.runAndSignal(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("1"),
                                 QStringLiteral("--to"), queue}
                    + entries,
                1, SIGTERM);
        QVERIFY2(stopped.exitCode == 128 + SIGTERM, qPrintable(stopped.err));
        QCOMPARE(f.journals().size(), 1);
        // Every job handed over is captured before the queue goes, which would cancel it.
        const qsizetype handedOver = stopped.err.count(QStringLiteral(": printed"));
        QTRY_COMPARE_WITH_TIMEOUT(f.cups.jobsTitled(entries).size(), handedOver, 30000);
        QVERIFY(f.cups.removeQueue(queue));

        const Fixture::Ended resumed = f.run({QStringLiteral("--print-all"), QStringLiteral("--resume")});
        QVERIFY2(resumed.exitCode == 2, qPrintable(resumed.err));
        QVERIFY2(
            resumed.err.contains(QStringLiteral("There is no printer \"%1\".").arg(queue)), qPrintable(resumed.err));
        QVERIFY2(!resumed.err.contains(QStringLiteral(": printed")), qPrintable(resumed.err));
        QCOMPARE(f.journals().size(), 1);
        QTest::qWait(1000);
        QCOMPARE(f.cups.jobsTitled(entries).size(), handedOver);
    }

    // The report of a mixed list says of each entry what the Error Log and the
    // printer say, line by line as JSON.
    // A script that never yields while its page prints holds the engine's print for
    // good; the engine cannot let go of it, and tearing it down took the program
    // with it. The page is logged, the run goes on and the program ends as it should.
    void pageWhosePrintNeverEnds_isLoggedAndTheProgramEndsWithItsStatus()
    {
        Fixture f;
        const QString before = token(), after = token();
        const QString hung = f.dir.filePath(QStringLiteral("hangs-as-it-prints.html"));
        QFile page(hung);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><title>hangs</title><p>printing this never ends</p>"
                   "<script>addEventListener('beforeprint', function () { for (;;) {} });</script>");
        page.close();
        const QString pdf = f.dir.filePath(QStringLiteral("out/run.pdf"));
        const Fixture::Ended ended = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay=0"),
            QStringLiteral("--pdf"), pdf, f.localPage(before), hung, f.localPage(after)});
        QVERIFY2(!ended.crashed && ended.exitCode == 1, qPrintable(ended.err));
        QVERIFY2(ended.err.contains(QStringLiteral("Print Error: ") + hung), qPrintable(ended.err));
        QCOMPARE(markersIn(PrivateCups::pdfText(pdf), {before, after}), (QStringList {before, after}));
        // Its process, still busy, went with the program.
        QTRY_VERIFY_WITH_TIMEOUT(processesMarked(f.mark).isEmpty(), 10000);
    }

    void report_ofMixedList_matchesErrorLogAndJobs()
    {
        Fixture f;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString refused = QStringLiteral("http://127.0.0.1:%1/refused").arg(probe.serverPort());
        probe.close();
        const QStringList entries {
            f.localPage(token()), f.dir.filePath(QStringLiteral("missing.html")), refused, f.localPage(token())};
        const QString reportPath = f.dir.filePath(QStringLiteral("report.jsonl"));
        const Fixture::Ended run = f.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay=0"),
                                             QStringLiteral("--report"), reportPath}
            + entries);
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));

        QFile file(reportPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.constData());
            lines << document.object();
        }
        QCOMPARE(lines.size(), entries.size() + 1);
        const QString errorLog = run.err.section(QStringLiteral("Please check Error Log."), 1);
        QStringList logged;
        QMap<QString, QString> handedOver; // "QUEUE-JOB" to the entry
        for (int i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = lines.at(i);
            QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("entry"));
            QCOMPARE(entry.value(QStringLiteral("position")).toInt(), i + 1);
            QCOMPARE(entry.value(QStringLiteral("address")).toString(), entries.at(i));
            const bool failed = i == 1 || i == 2;
            QCOMPARE(entry.value(QStringLiteral("outcome")).toString(),
                failed ? QStringLiteral("navigate-error") : QStringLiteral("printed"));
            const QString message = entry.value(QStringLiteral("message")).toString();
            QCOMPARE(message.isEmpty(), !failed);
            if (failed)
                logged << message.split(QLatin1Char('\n'));
            const QString destination = entry.value(QStringLiteral("destination")).toString();
            if (!failed) {
                QVERIFY(!destination.isEmpty());
                QVERIFY(entry.value(QStringLiteral("bytes")).toInteger() > 0);
                QVERIFY(entry.value(QStringLiteral("sheets")).toInt() >= 1);
            }
            if (!destination.isEmpty())
                handedOver.insert(destination, entries.at(i));
        }
        // Each job the report names is the printer's job of that entry, and there are no others.
        QList<PrivateCups::Job> jobs;
        (void)QTest::qWaitFor([&] { return (jobs = f.cups.jobsTitled(entries)).size() >= handedOver.size(); }, 30000);
        QMap<QString, QString> printed;
        for (const PrivateCups::Job& job : std::as_const(jobs))
            printed.insert(QStringLiteral("%1-%2").arg(job.queue).arg(job.id), job.title);
        QCOMPARE(printed, handedOver);
        QCOMPARE(logged, errorLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        const QJsonObject summary = lines.last();
        QCOMPARE(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("entries")).toInt(), 4);
        QCOMPARE(summary.value(QStringLiteral("printed")).toInt(), 2);
        QCOMPARE(summary.value(QStringLiteral("navigate_errors")).toInt(), 2);
        QVERIFY(summary.value(QStringLiteral("pages_per_second")).toDouble() > 0);
    }
};

QTEST_GUILESS_MAIN(TestRunResume)
#include "tst_runresume.moc"
