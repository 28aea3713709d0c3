// A print run from the command line, as --print-all drives it: a line as each
// entry starts and one saying how it ended, the closing message and the Error
// Log's lines, the exit status, and nothing written to the settings store; the
// run's journal, --resume, --report, and a stop asked by a signal. Driven
// through a scripted page source.
#include "commandline.h"
#include "commandlinerun.h"
#include "jsonlines.h"
#include "runcontinuation.h"
#include "runjournal.h"
#include "runreport.h"
#include "scriptedpagesource.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using dv::test::RecordingOutput;
using dv::test::fieldOf;
using dv::test::jsonLinesAt;
using dv::test::ScriptedPageSource;

namespace {

// What a run's output was told; kept past the run, which destroys its output.
struct OutputSeen {
    QList<qint64> openedFrom;
    QStringList delivered;
    int finished = 0;
};

// A recording output that also notes where a continued run told it to begin, and
// leaves what it saw behind when it goes.
class KeptOutput : public RecordingOutput {
public:
    explicit KeptOutput(OutputSeen& seen)
        : seen_(seen)
    {
    }
    ~KeptOutput() override
    {
        for (const Delivery& d : delivered)
            seen_.delivered << QStringLiteral("%1 %2").arg(d.position).arg(d.address);
        seen_.finished += finished;
    }
    void open(qint64 entryCount) override
    {
        seen_.openedFrom << continuingFrom();
        RecordingOutput::open(entryCount);
    }

private:
    OutputSeen& seen_;
};

// Runs from the command line with journals and settings in a folder of the test's
// own; each run gets a fresh page source and output, scripted by the test.
struct ConsoleRuns {
    QTemporaryDir dir;
    QStringList lines;
    // The entries whose turn came, in the last run.
    QStringList navigated;
    OutputSeen output;
    int sourcesMade = 0;
    int outputsMade = 0;
    std::function<void(ScriptedPageSource&)> scriptPages;
    std::function<void(RecordingOutput&)> scriptOutput;
    dv::CommandLineParts parts;

    ConsoleRuns()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
        parts.pageSourceFactory = [this] {
            auto source = std::make_unique<ScriptedPageSource>();
            ++sourcesMade;
            source->onNavigate = [this](const QString& address) { navigated << address; };
            if (scriptPages)
                scriptPages(*source);
            return source;
        };
        parts.outputFactory = [this](const dv::PrintDestination&) {
            auto recording = std::make_unique<KeptOutput>(output);
            ++outputsMade;
            if (scriptOutput)
                scriptOutput(*recording);
            return recording;
        };
        parts.writeLine = [this](const QString& line) { lines << line; };
    }
    ~ConsoleRuns() { qunsetenv("XDG_STATE_HOME"); }

    int run(const dv::CommandLineRequest& request)
    {
        lines.clear();
        navigated.clear();
        output = OutputSeen();
        return dv::runPrintAll(request, parts);
    }
    QStringList journals() const { return dv::journalsIn(dv::journalFolder()); }
};

dv::CommandLineRequest printAll(const QStringList& entries, const QString& reportPath = QString())
{
    dv::CommandLineRequest request;
    request.printAll = true;
    request.delaySeconds = 0;
    request.entries = entries;
    request.reportPath = reportPath;
    return request;
}

dv::CommandLineRequest resume(const QStringList& entries = {}, const QString& reportPath = QString())
{
    dv::CommandLineRequest request = printAll(entries, reportPath);
    request.resume = true;
    return request;
}

} // namespace

class TestRunProgress : public QObject {
    Q_OBJECT

private slots:
    void commandLineRun_reportsEachEntryAndHowItEnded_andStoresNothing()
    {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        ScriptedPageSource* pages = nullptr;
        OutputSeen output;
        QStringList lines;
        dv::CommandLineParts parts;
        parts.pageSourceFactory = [&pages] {
            auto source = std::make_unique<ScriptedPageSource>();
            source->failing = {QStringLiteral("bad")};
            source->unprintable = {QStringLiteral("broken")};
            pages = source.get();
            return source;
        };
        // The run's output is gone when it returns: what it saw stays in output.
        parts.outputFactory = [&output](const dv::PrintDestination&) { return std::make_unique<KeptOutput>(output); };
        parts.writeLine = [&lines](const QString& line) { lines << line; };
        dv::CommandLineRequest request;
        request.printAll = true;
        request.delaySeconds = 0;
        request.entries = QStringList {QStringLiteral("good"), QStringLiteral("bad"), QStringLiteral("broken")};

        QCOMPARE(dv::runPrintAll(request, parts), 1);
        QCOMPARE(lines,
            (QStringList {QStringLiteral("Page 1 of 3: good"), QStringLiteral("Page 1 of 3: printed"),
                QStringLiteral("Page 2 of 3: bad"), QStringLiteral("Page 2 of 3: navigate error"),
                QStringLiteral("Page 3 of 3: broken"), QStringLiteral("Page 3 of 3: print error"),
                QStringLiteral("Completed with errors!\nPlease check Error Log."),
                QStringLiteral("Navigate Error: bad"), QStringLiteral("Print Error: broken")}));
        // A page that failed to load still went to the printer, as the engine shows it.
        QCOMPARE(output.delivered.size(), 2);
        QCOMPARE(output.finished, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("config"))));

        // Every page printed: status 0 and the closing message alone.
        lines.clear();
        request.entries = QStringList {QStringLiteral("good")};
        QCOMPARE(dv::runPrintAll(request, parts), 0);
        QCOMPARE(lines,
            (QStringList {QStringLiteral("Page 1 of 1: good"), QStringLiteral("Page 1 of 1: printed"),
                QStringLiteral("Successfully completed.")}));
    }

    // --report: one line per entry, in list order, saying what its progress line
    // said, with its Error Log lines, then the summary.
    void report_saysWhatTheProgressLinesSaid_entryByEntry()
    {
        ConsoleRuns runs;
        runs.scriptPages = [](ScriptedPageSource& source) {
            source.failing = {QStringLiteral("bad")};
            source.unprintable = {QStringLiteral("broken")};
        };
        const QString reportPath = runs.dir.filePath(QStringLiteral("report.jsonl"));
        QCOMPARE(runs.run(printAll({"good", "bad", "broken", "last"}, reportPath)), 1);

        const QList<QJsonObject> report = jsonLinesAt(reportPath);
        QCOMPARE(report.size(), 5);
        QStringList progress;
        QStringList errorLog;
        for (const QJsonObject& record : report.mid(0, 4)) {
            const QString outcome = record.value(QStringLiteral("outcome")).toString();
            progress << QStringLiteral("Page %1 of 4: %2")
                            .arg(record.value(QStringLiteral("position")).toInt())
                            .arg(record.value(QStringLiteral("address")).toString())
                     << QStringLiteral("Page %1 of 4: %2")
                            .arg(record.value(QStringLiteral("position")).toInt())
                            .arg(QString(outcome).replace(QLatin1Char('-'), QLatin1Char(' ')));
            if (const QString message = record.value(QStringLiteral("message")).toString(); !message.isEmpty())
                errorLog << message.split(QLatin1Char('\n'));
        }
        QCOMPARE(progress, runs.lines.mid(0, 8));
        QCOMPARE(runs.lines.mid(8),
            QStringList {QStringLiteral("Completed with errors!\nPlease check Error Log.")} + errorLog);
        QCOMPARE(errorLog, (QStringList {"Navigate Error: bad", "Print Error: broken"}));
        QCOMPARE(fieldOf(report, "destination"),
            (QStringList {"recorded-1", "recorded-2", QString(), "recorded-4", QString()}));
        const QJsonObject summary = report.last();
        QCOMPARE(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("printed")).toInt(), 2);
        QCOMPARE(summary.value(QStringLiteral("navigate_errors")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("print_errors")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("skipped")).toInt(), 0);
        // A run that completed leaves no journal behind.
        QCOMPARE(runs.journals(), QStringList());

        // A report that cannot be written fails the run that printed well.
        const QString nowhere = runs.dir.filePath(QStringLiteral("missing/report.jsonl"));
        QCOMPARE(runs.run(printAll({"good"}, nowhere)), 2);
        QCOMPARE(runs.output.delivered, QStringList {"1 good"});
        QVERIFY2(runs.lines.last().startsWith(
                     QStringLiteral("dorvantis: The run report \"%1\" cannot be written: ").arg(nowhere)),
            qPrintable(runs.lines.last()));
    }

    // A run an error ended keeps its journal; --resume takes it up at its first entry
    // not done, gives back the Error Log lines of before, and removes the journal once it completes.
    void resume_continuesAtTheFirstEntryNotDone_andRemovesTheJournal()
    {
        ConsoleRuns runs;
        runs.scriptPages = [](ScriptedPageSource& source) { source.failing = {QStringLiteral("bad")}; };
        runs.scriptOutput = [](RecordingOutput& output) {
            output.onDeliver = [](qint64, const QString& address) {
                if (address == QLatin1String("third"))
                    throw dv::AppError(QStringLiteral("The printer went away."));
            };
        };
        QCOMPARE(runs.run(printAll({"first", "bad", "third", "fourth"})), 2);
        QCOMPARE(runs.lines.mid(runs.lines.size() - 2),
            (QStringList {"dorvantis: The printer went away.", "The run can be continued with --resume."}));
        QCOMPARE(runs.journals().size(), 1);
        QCOMPARE(dv::readJournal(runs.journals().first()).firstNotDone(), qint64(2));

        runs.scriptOutput = nullptr;
        const QString reportPath = runs.dir.filePath(QStringLiteral("report.jsonl"));
        QCOMPARE(runs.run(resume({}, reportPath)), 1);
        QCOMPARE(runs.lines,
            (QStringList {"Continuing the print run stopped after 2 of 4 pages.", "Page 3 of 4: third",
                "Page 3 of 4: printed", "Page 4 of 4: fourth", "Page 4 of 4: printed",
                "Completed with errors!\nPlease check Error Log.", "Navigate Error: bad"}));
        QCOMPARE(runs.navigated, (QStringList {"third", "fourth"}));
        QCOMPARE(runs.output.delivered, (QStringList {"3 third", "4 fourth"}));
        QCOMPARE(runs.output.openedFrom, QList<qint64> {2});
        QCOMPARE(runs.output.finished, 1);
        QCOMPARE(runs.journals(), QStringList());
        const QList<QJsonObject> report = jsonLinesAt(reportPath);
        QCOMPARE(fieldOf(report, "address"), (QStringList {"first", "bad", "third", "fourth", QString()}));
        QCOMPARE(
            fieldOf(report, "outcome"), (QStringList {"printed", "navigate-error", "printed", "printed", QString()}));
        QCOMPARE(fieldOf(report, "message"),
            (QStringList {QString(), "Navigate Error: bad", QString(), QString(), QString()}));

        // Nothing is left to continue.
        QCOMPARE(runs.run(resume()), 2);
        QCOMPARE(runs.lines, QStringList {"dorvantis: There is no stopped print run to continue."});
    }

    // What --resume refuses: it ends with status 2 before anything is loaded, and the
    // journal stays as it was.
    void resume_refused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("said"); // {journal} for the journal's path
        const QString cannot = QStringLiteral("dorvantis: The stopped print run cannot be continued: ");
        QTest::newRow("no stopped run") << "no journal"
                                        << "dorvantis: There is no stopped print run to continue.";
        QTest::newRow("a list with an entry fewer")
            << "fewer entries" << cannot + "its list had 3 entries and now has 2.";
        QTest::newRow("a list with an entry changed") << "entry changed" << cannot + "entry 2 of its list has changed.";
        QTest::newRow("another destination asked")
            << "other destination" << cannot + "its pages went elsewhere (the default printer).";
        QTest::newRow("a damaged journal") << "damaged"
                                           << "dorvantis: The run journal \"{journal}\" is damaged at line 3.";
    }
    void resume_refused()
    {
        QFETCH(QString, change);
        QFETCH(QString, said);
        ConsoleRuns runs;
        const QStringList list {"A", "B", "C"};
        QString journalPath;
        if (change != QLatin1String("no journal")) {
            auto journal = dv::RunJournal::create(dv::journalFolder(), list, dv::journalSettings(dv::RunShape {}));
            dv::EntryResult printed;
            printed.address = QStringLiteral("A");
            printed.destination = QStringLiteral("lab-1");
            journal->recordEntry(dv::entryRecord(0, printed, {}));
            journalPath = journal->path();
        }
        if (change == QLatin1String("damaged")) {
            QFile file(journalPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            file.write("garbage\n{}\n");
        }
        const QByteArray before = journalPath.isEmpty() ? QByteArray() : [&] {
            QFile file(journalPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        dv::CommandLineRequest request = resume();
        if (change == QLatin1String("fewer entries"))
            request.entries = list.mid(0, 2);
        if (change == QLatin1String("entry changed"))
            request.entries = QStringList {"A", "X", "C"};
        if (change == QLatin1String("other destination"))
            request.destination
                = dv::PrintDestination {dv::PrintDestination::Kind::Printer, QStringLiteral("elsewhere")};
        QCOMPARE(runs.run(request), 2);
        QCOMPARE(runs.lines, QStringList {QString(said).replace(QStringLiteral("{journal}"), journalPath)});
        QCOMPARE(runs.sourcesMade, 0);
        QCOMPARE(runs.outputsMade, 0);
        if (!journalPath.isEmpty()) {
            QFile file(journalPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
    }

    // A stop asked by a signal ends the run after the page being printed, with status
    // 128 + the signal; the report has the rest as skipped, and --resume prints them.
    void stopSignal_endsAfterThePageBeingPrinted_andTheRunCanBeContinued()
    {
        ConsoleRuns runs;
        runs.scriptPages = [](ScriptedPageSource& source) {
            source.renderMs = 30;
            source.onPrint = [](const QString& shown) {
                if (shown == QLatin1String("B"))
                    ::raise(SIGINT);
            };
        };
        const QString reportPath = runs.dir.filePath(QStringLiteral("report.jsonl"));
        QCOMPARE(runs.run(printAll({"A", "B", "C", "D"}, reportPath)), 128 + SIGINT);
        QStringList progress = runs.lines;
        QCOMPARE(progress.removeAll(
                     QStringLiteral("Stopping (signal %1): the page being printed is finished first.").arg(SIGINT)),
            1);
        QCOMPARE(progress,
            (QStringList {"Page 1 of 4: A", "Page 1 of 4: printed", "Page 2 of 4: B", "Page 2 of 4: printed",
                "Stopped. The run can be continued with --resume."}));
        QCOMPARE(runs.output.delivered, (QStringList {"1 A", "2 B"}));
        QCOMPARE(runs.output.finished, 0);
        const QList<QJsonObject> report = jsonLinesAt(reportPath);
        QCOMPARE(fieldOf(report, "outcome"), (QStringList {"printed", "printed", "skipped", "skipped", QString()}));
        QCOMPARE(report.last().value(QStringLiteral("skipped")).toInt(), 2);
        QCOMPARE(runs.journals().size(), 1);

        runs.scriptPages = nullptr;
        QCOMPARE(runs.run(resume()), 0);
        QCOMPARE(runs.navigated, (QStringList {"C", "D"}));
        QCOMPARE(runs.output.delivered, (QStringList {"3 C", "4 D"}));
        QCOMPARE(runs.lines.last(), QStringLiteral("Successfully completed."));
        QCOMPARE(runs.journals(), QStringList());
    }
};

QTEST_MAIN(TestRunProgress)

#include "tst_runprogress.moc"
