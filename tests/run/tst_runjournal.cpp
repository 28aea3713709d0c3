// The journal of a print run: read back as written, a torn tail passed over and
// cut when the journal is taken up again, damage anywhere else refused; the
// records of the run report; and the run's record, which writes each finished
// entry into the journal as the engine tells it.
#include "errorof.h"
#include "jsonlines.h"
#include "runengine.h"
#include "runjournal.h"
#include "runreport.h"
#include "scriptedpagesource.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using dv::EntryResult;
using dv::test::errorOf;
using dv::test::fieldOf;
using dv::test::jsonLinesAt;
using dv::test::parsedLines;

namespace {

// Gives an empty array when the file cannot be opened, so a missing journal fails the comparison
// it feeds instead of throwing.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening WriteOnly with Append creates the file if it is missing. The result is true only when
// every byte was written, so a short write fails the QVERIFY around it.
bool append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Runs each record through the same reportLine the program writes with, then parses the text back.
// Tests therefore compare what would land on disk, not the objects in memory.
QList<QJsonObject> reportedLines(const QList<QJsonObject>& records)
{
    QByteArray text;
    for (const QJsonObject& record : records)
        text += dv::reportLine(record);
    return parsedLines(text);
}

// The fields not set here keep EntryResult's defaults, so only the address and the outcome differ
// between the results the tests build.
EntryResult result(const QString& address, EntryResult::Outcome outcome = EntryResult::Outcome::Printed)
{
    EntryResult r;
    r.address = address;
    r.outcome = outcome;
    return r;
}

// A nested object and two numbers, so the header's settings round trip is checked beyond flat
// strings.
const QJsonObject someSettings {{QStringLiteral("destination"),
                                    QJsonObject {{QStringLiteral("kind"), QStringLiteral("pdf-file")},
                                        {QStringLiteral("target"), QStringLiteral("/tmp/out.pdf")}}},
    {QStringLiteral("delay_seconds"), 3}, {QStringLiteral("pages_at_once"), 2}};

// One run of the engine over a scripted page source, with its record and, when a
// folder is given, a journal of its own.
struct RecordedRun {
    dv::test::ScriptedPageSource source;
    dv::test::RecordingOutput output;
    QStringList list;
    dv::RunSettings settings;
    // Stays null unless the test sets it before make(). make() passes the raw pointer, so a null
    // here means a record that writes no journal.
    std::unique_ptr<dv::RunJournal> journal;
    std::unique_ptr<dv::RunEngine> engine;
    // Declared after engine so it is destroyed first, because it was built around *engine.
    std::unique_ptr<dv::RunRecord> record;
    dv::RunSummary summary;
    // Set only by the finished handler; run() polls it.
    bool ended = false;

    explicit RecordedRun(const QStringList& entries)
        : list(entries)
    {
        // Two pages at once, so the recorded runs have more than one entry in flight.
        settings.pagesAtOnce = 2;
    }

    // Reads journal, settings and list at the moment it is called, so a test must set them first.
    // earlier holds records of a previous run, which the record keeps as already done.
    void make(const QList<QJsonObject>& earlier = {})
    {
        engine = std::make_unique<dv::RunEngine>(source, output, dv::RunEntries::fixed(list), settings);
        record = std::make_unique<dv::RunRecord>(*engine, list, journal.get(), earlier);
        // The engine is also the context object, so the handler is dropped with the engine and
        // never touches a destroyed RecordedRun.
        QObject::connect(engine.get(), &dv::RunEngine::finished, engine.get(), [this](const dv::RunSummary& s) {
            summary = s;
            ended = true;
        });
    }
    bool run()
    {
        engine->start();
        // qWaitFor keeps the event loop turning until ended or 20 seconds pass, and returns false
        // on timeout, which fails the test's QVERIFY.
        return QTest::qWaitFor([this] { return ended; }, 20000);
    }
    // Uses the summary captured from finished, so it is only meaningful after run() returned true.
    QList<QJsonObject> report() const { return reportedLines(record->reportLines(summary)); }
};

} // namespace

class TestRunJournal : public QObject {
    Q_OBJECT

private slots:
    void journalFolder_followsTheStateHome_data()
    {
        QTest::addColumn<QByteArray>("stateHome"); // empty: unset
        QTest::addColumn<QString>("folder"); // "~" for the home folder
        QTest::newRow("set") << QByteArray("/var/tmp/state") << QStringLiteral("/var/tmp/state/dorvantis");
        QTest::newRow("unset") << QByteArray() << QStringLiteral("~/.local/state/dorvantis");
        // A relative value is treated like an unset one and falls back to the home folder.
        QTest::newRow("relative, which the standard says to ignore")
            << QByteArray("state") << QStringLiteral("~/.local/state/dorvantis");
    }
    void journalFolder_followsTheStateHome()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, folder);
        // Both the value and whether it was set are kept, because a variable set to empty and an
        // unset one are restored differently.
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        const QString found = dv::journalFolder();
        // The environment is restored before QCOMPARE, which returns on failure, so a failing row
        // cannot leak its setting into later tests.
        if (wasSet)
            qputenv("XDG_STATE_HOME", before);
        else
            qunsetenv("XDG_STATE_HOME");
        // The "~" in the expected value is swapped for the real home path, so each row stays
        // independent of the machine.
        QCOMPARE(found, QString(folder).replace(QLatin1Char('~'), QDir::homePath()));
    }

    void journal_readsBackItsHeaderAndEntries()
    {
        QTemporaryDir dir;
        // Two levels that do not exist yet, so create must make the whole folder path.
        const QString folder = dir.filePath(QStringLiteral("not/yet/there"));
        // A non-ASCII address and an empty one are included to check that both read back
        // unchanged.
        const QStringList entries {QStringLiteral("a"), QStringLiteral("b \u00e9"), QString(), QStringLiteral("d")};
        // The lower bound is one millisecond early, so a start time stamped in the same
        // millisecond as this one still falls inside the range.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        auto journal = dv::RunJournal::create(folder, entries, someSettings);
        QCOMPARE(QFileInfo(journal->path()).absolutePath(), folder);
        // It holds the list's addresses: for its owner alone.
        QCOMPARE(QFileInfo(journal->path()).permissions() & 0x0777,
            QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser));

        dv::JournalContents read = dv::readJournal(journal->path());
        QCOMPARE(read.path, journal->path());
        QCOMPARE(read.entries, entries);
        QCOMPARE(read.settings, someSettings);
        QVERIFY2(read.started >= before && read.started <= QDateTime::currentDateTimeUtc(),
            qPrintable(read.started.toString(Qt::ISODateWithMs)));
        QVERIFY(read.done.isEmpty());
        // With nothing done, the first position still to take is 0.
        QCOMPARE(read.firstNotDone(), qint64(0));
        QVERIFY(!read.declinedInWindow);

        // Position 0 and an empty error list. entryRecord takes the zero-based position; the
        // stored one is one higher, as entryRecord_saysWhatBecameOfTheEntry checks.
        const QJsonObject first = dv::entryRecord(0, result(QStringLiteral("a")), {});
        const QJsonObject second
            = dv::entryRecord(1, result(QStringLiteral("b \u00e9"), EntryResult::Outcome::NavigateError),
                {QStringLiteral("Navigate Error: b \u00e9")});
        journal->recordEntry(first);
        journal->recordEntry(second);
        // Read back from the file, not from the journal object, so these records must really be on
        // disk.
        read = dv::readJournal(journal->path());
        QCOMPARE(read.done, (QList<QJsonObject> {first, second}));
        // Two entries done (positions 0 and 1), so the next to take is 2.
        QCOMPARE(read.firstNotDone(), qint64(2));
        QCOMPARE(read.entries, entries);

        // Deletes the file; the path saved in read is used because the check must not depend on
        // the journal object afterwards.
        journal->remove();
        QVERIFY(!QFileInfo::exists(read.path));
    }

    // What a crash or a power cut leaves at the end: the lines before it stand, and
    // the journal taken up again writes its next line where the torn one began.
    void tornTail_readsAsTheLinesBefore_andIsCutWhenTakenUp_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("an unfinished last line") << QByteArray("{\"type\":\"entry\",\"position\":2,\"addr");
        QTest::newRow("a tail of zeros") << QByteArray(4096, '\0');
        // Line ends among the zeros do not make it damage: nothing whole and readable follows, so
        // it is still a torn tail.
        QTest::newRow("zeros with line ends among them") << QByteArray(100, '\0') + '\n' + QByteArray(100, '\0') + '\n';
        QTest::newRow("an unfinished line, then zeros") << QByteArray("{\"type\":\"entry\",") + QByteArray(512, '\0');
        // Even a whole line counts as torn when it is the last one; compare the damaged rows,
        // where a good line follows.
        QTest::newRow("a whole last line that is not JSON") << QByteArray("not json at all\n");
        QTest::newRow("a last line of JSON that is no object") << QByteArray("[1,2]\n");
    }
    void tornTail_readsAsTheLinesBefore_andIsCutWhenTakenUp()
    {
        QFETCH(QByteArray, tail);
        QTemporaryDir dir;
        const QStringList entries {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QString path;
        const QJsonObject first = dv::entryRecord(0, result(QStringLiteral("a")), {});
        {
            auto journal = dv::RunJournal::create(dir.path(), entries, someSettings);
            journal->recordEntry(first);
            path = journal->path();
        }
        // The bytes before the torn tail, which the cut journal must match exactly.
        const QByteArray sound = contents(path);
        QVERIFY(append(path, tail));

        dv::JournalContents read = dv::readJournal(path);
        QCOMPARE(read.entries, entries);
        QCOMPARE(read.done, QList<QJsonObject> {first});

        const QJsonObject second = dv::entryRecord(1, result(QStringLiteral("b")), {});
        // The reopened journal is a temporary, destroyed at the end of this statement, so the file
        // is free again before it is read.
        dv::RunJournal::reopen(path)->recordEntry(second);
        // The file must be the sound part plus exactly one new line. That proves reopen cut the
        // tail, and that the journal writes the same bytes reportLine gives.
        QCOMPARE(contents(path), sound + dv::reportLine(second));
        read = dv::readJournal(path);
        QCOMPARE(read.done, (QList<QJsonObject> {first, second}));
        QCOMPARE(read.firstNotDone(), qint64(2));
    }

    // Anything but the last line that cannot be read is damage, not a torn write.
    void damagedLine_isRefusedWithItsNumber_data()
    {
        QTest::addColumn<QByteArray>("after"); // what follows the header line
        QTest::addColumn<int>("line");
        const QByteArray good = dv::reportLine(dv::entryRecord(0, result(QStringLiteral("a")), {}));
        QTest::newRow("a line that is not JSON, with a whole line after it") << good + "garbage\n" + good << 3;
        // An empty line at 2 counts as damage because a good line follows it.
        QTest::newRow("an empty line in the middle") << QByteArray("\n") + good << 2;
        QTest::newRow("zeros with a whole line after them") << QByteArray(64, '\0') + '\n' + good << 2;
        // The list has three entries (positions 0 to 2), so position 3 is refused although the
        // line itself is valid JSON.
        QTest::newRow("an entry beyond the list")
            << dv::reportLine(dv::entryRecord(3, result(QStringLiteral("d")), {})) << 2;
        QTest::newRow("an entry before the first")
            << good + dv::reportLine(dv::entryRecord(-1, result(QString()), {})) << 3;
    }
    void damagedLine_isRefusedWithItsNumber()
    {
        QFETCH(QByteArray, after);
        QFETCH(int, line);
        QTemporaryDir dir;
        QString path;
        {
            auto journal = dv::RunJournal::create(
                dir.path(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, someSettings);
            path = journal->path();
        }
        QVERIFY(append(path, after));
        // errorOf runs the call and gives back the message of what it threw; the whole message
        // must match, file name and line number included.
        QCOMPARE(errorOf([&] { dv::readJournal(path); }),
            QStringLiteral("The run journal \"%1\" is damaged at line %2.").arg(path).arg(line));
    }

    void notAJournal_isRefused_data()
    {
        // QByteArray("") is empty but not null, so the empty-file row still creates a file while
        // the null row creates none.
        QTest::addColumn<QByteArray>("text"); // null: no file at all
        QTest::addColumn<QString>("said"); // the message after the file's name
        QTest::newRow("an empty file") << QByteArray("") << QStringLiteral(" is not a run journal.");
        QTest::newRow("a text file") << QByteArray("hello\n") << QStringLiteral(" is not a run journal.");
        QTest::newRow("JSON Lines of another kind") << QByteArray("{\"journal\":\"something-else\"}"
                                                                  "\n")
                                                    << QStringLiteral(" is not a run journal.");
        // With no line end the whole file is one torn line. Because that line is the header
        // itself, the file is refused as not a journal rather than read as a torn tail.
        QTest::newRow("a header cut short")
            << QByteArray("{\"journal\":\"dorvantis-run-jou") << QStringLiteral(" is not a run journal.");
        // Only the start of the message is fixed; the text after the colon comes from the failed
        // open and varies.
        QTest::newRow("no file") << QByteArray() << QStringLiteral(" cannot be read: ");
    }
    void notAJournal_isRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, said);
        QTemporaryDir dir;
        // A name shaped like a journal's, so only the contents decide whether the file is refused.
        const QString path = dir.filePath(QStringLiteral("run-20260101T000000000-1.jsonl"));
        if (!text.isNull())
            QVERIFY(append(path, text));
        const QString error = errorOf([&] { dv::readJournal(path); });
        // contains, not equality, because the cannot-be-read row ends with a reason that depends
        // on the system.
        QVERIFY2(error.contains(QStringLiteral("\"%1\"").arg(path) + said), qPrintable(error));
    }

    void journalsIn_listsTheNewestRunFirst_andNothingElse()
    {
        QTemporaryDir dir;
        // A folder that does not exist gives an empty list, not an error.
        QCOMPARE(dv::journalsIn(dir.filePath(QStringLiteral("missing"))), QStringList());
        QStringList made;
        for (int i = 0; i < 3; ++i) {
            // Each journal is destroyed as soon as its path is taken, which frees it to be listed.
            // prepend puts the latest first, the order journalsIn must give.
            made.prepend(dv::RunJournal::create(dir.path(), {QStringLiteral("a")}, someSettings)->path());
            QTest::qSleep(3); // journals are named after the millisecond their run began
        }
        // Three decoys: a text file, a journal-like name with the wrong extension, and a folder
        // with a journal-like name. None may be listed.
        QVERIFY(append(dir.filePath(QStringLiteral("notes.txt")), "x"));
        QVERIFY(append(dir.filePath(QStringLiteral("run-99991231T000000000-1.json")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run-99991231T000000000-2.jsonl")));
        QCOMPARE(dv::journalsIn(dir.path()), made);
    }

    // A run still going on (a nightly one while the window starts) is nobody's to
    // continue: it is not listed, and cannot be taken up, until it ends.
    void liveRun_isNeitherListedNorTakenUp()
    {
        QTemporaryDir dir;
        auto live = dv::RunJournal::create(dir.path(), {QStringLiteral("a")}, someSettings);
        // While the journal object exists, its file counts as in use.
        QVERIFY(dv::journalInUse(live->path()));
        QCOMPARE(dv::journalsIn(dir.path()), QStringList());
        // Taking up a journal in use throws AppError instead of sharing the file.
        QVERIFY_THROWS_EXCEPTION(dv::AppError, dv::RunJournal::reopen(live->path()));
        const QString path = live->path();
        // Destroying the journal object frees the file, after which it is both listed and
        // reopenable.
        live.reset();
        QCOMPARE(dv::journalsIn(dir.path()), QStringList {path});
        QVERIFY(dv::RunJournal::reopen(path));
    }

    // A "no" to the window's question stays with the run, whatever is written after it.
    void declined_isKeptWithTheRun()
    {
        QTemporaryDir dir;
        QString path;
        const QJsonObject first = dv::entryRecord(0, result(QStringLiteral("a")), {});
        {
            auto journal = dv::RunJournal::create(dir.path(), {QStringLiteral("a"), QStringLiteral("b")}, someSettings);
            journal->recordEntry(first);
            path = journal->path();
        }
        // The mark is written through a reopened journal, so it has to survive being appended
        // after existing entries.
        dv::RunJournal::reopen(path)->recordDeclined();
        dv::JournalContents read = dv::readJournal(path);
        QVERIFY(read.declinedInWindow);
        QCOMPARE(read.done, QList<QJsonObject> {first});
        // The mark is no entry: only position 0 is done, so 1 is still the next to take.
        QCOMPARE(read.firstNotDone(), qint64(1));

        const QJsonObject second = dv::entryRecord(1, result(QStringLiteral("b")), {});
        // A later entry is appended after the mark, and the mark must still be read back.
        dv::RunJournal::reopen(path)->recordEntry(second);
        read = dv::readJournal(path);
        QVERIFY(read.declinedInWindow);
        QCOMPARE(read.done, (QList<QJsonObject> {first, second}));
    }

    void entryRecord_saysWhatBecameOfTheEntry_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QStringList>("errorLines");
        QTest::addColumn<QString>("outcomeName");
        QTest::newRow("printed, status known")
            << int(EntryResult::Outcome::Printed) << 200 << QStringList() << QStringLiteral("printed");
        // A status of 0 means none is known; the record must then hold null, not 0.
        QTest::newRow("navigate error, status unknown")
            << int(EntryResult::Outcome::NavigateError) << 0
            << QStringList {QStringLiteral("Navigate Error: http://127.0.0.1:1/x"),
                   QStringLiteral("Navigate Error: http://127.0.0.1:1/y")}
            << QStringLiteral("navigate-error");
        QTest::newRow("print error") << int(EntryResult::Outcome::PrintError) << 404
                                     << QStringList {QStringLiteral("Print Error: x")} << QStringLiteral("print-error");
    }
    void entryRecord_saysWhatBecameOfTheEntry()
    {
        QFETCH(int, outcome);
        QFETCH(int, httpStatus);
        QFETCH(QStringList, errorLines);
        QFETCH(QString, outcomeName);
        EntryResult r = result(QStringLiteral("x"), EntryResult::Outcome(outcome));
        // Quotes in the title check that escaping keeps the record valid JSON on one line.
        r.title = QStringLiteral("Title \"quoted\"");
        r.finalUrl = QUrl(QStringLiteral("http://127.0.0.1:1/final"));
        r.httpStatus = httpStatus;
        r.sheets = 3;
        r.bytes = 12345;
        r.loadMs = 40;
        r.renderMs = 50;
        r.destination = QStringLiteral("queue-17");

        // One line each, whatever its message holds.
        const QByteArray line = dv::reportLine(dv::entryRecord(6, r, errorLines));
        // A single line end even though the message joins two error lines with "\n"; inside the
        // line that break is escaped.
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        const QJsonObject record = parsedLines(line).value(0);
        QCOMPARE(record.value(QStringLiteral("type")).toString(), QStringLiteral("entry"));
        QCOMPARE(record.value(QStringLiteral("position")).toInteger(), 7);
        QCOMPARE(record.value(QStringLiteral("address")).toString(), QStringLiteral("x"));
        QCOMPARE(record.value(QStringLiteral("final_url")).toString(), QStringLiteral("http://127.0.0.1:1/final"));
        QCOMPARE(record.value(QStringLiteral("title")).toString(), r.title);
        QCOMPARE(record.value(QStringLiteral("outcome")).toString(), outcomeName);
        // The error lines are joined with line breaks; an empty list gives an empty message.
        QCOMPARE(record.value(QStringLiteral("message")).toString(), errorLines.join(QLatin1Char('\n')));
        if (httpStatus > 0)
            QCOMPARE(record.value(QStringLiteral("http_status")).toInteger(), httpStatus);
        else
            QVERIFY(record.value(QStringLiteral("http_status")).isNull());
        QCOMPARE(record.value(QStringLiteral("sheets")).toInteger(), 3);
        QCOMPARE(record.value(QStringLiteral("bytes")).toInteger(), 12345);
        QCOMPARE(record.value(QStringLiteral("load_ms")).toInteger(), 40);
        QCOMPARE(record.value(QStringLiteral("render_ms")).toInteger(), 50);
        QCOMPARE(record.value(QStringLiteral("destination")).toString(), QStringLiteral("queue-17"));
    }

    void skippedAndSummaryRecords_countEachOutcome()
    {
        // Position 4 is stored as 5, as for entryRecord; a skipped entry has no message and a null
        // status.
        const QJsonObject skipped = reportedLines({dv::skippedRecord(4, QStringLiteral("e"))}).value(0);
        QCOMPARE(skipped.value(QStringLiteral("type")).toString(), QStringLiteral("entry"));
        QCOMPARE(skipped.value(QStringLiteral("position")).toInteger(), 5);
        QCOMPARE(skipped.value(QStringLiteral("address")).toString(), QStringLiteral("e"));
        QCOMPARE(skipped.value(QStringLiteral("outcome")).toString(), QStringLiteral("skipped"));
        QCOMPARE(skipped.value(QStringLiteral("message")).toString(), QString());
        QVERIFY(skipped.value(QStringLiteral("http_status")).isNull());

        const QList<QJsonObject> entries {dv::entryRecord(0, result(QStringLiteral("a")), {}),
            dv::entryRecord(1, result(QStringLiteral("b"), EntryResult::Outcome::NavigateError), {}),
            dv::entryRecord(2, result(QStringLiteral("c")), {}),
            dv::entryRecord(3, result(QStringLiteral("d"), EntryResult::Outcome::PrintError), {}),
            dv::skippedRecord(4, QStringLiteral("e")), dv::skippedRecord(5, QStringLiteral("f"))};
        // Six entries are counted by outcome: 2 printed, 1 navigate error, 1 print error, 2
        // skipped. The 2 and 500 give the pace checked below.
        const QJsonObject summary = reportedLines({dv::summaryRecord(entries, 2, 500)}).value(0);
        QCOMPARE(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("entries")).toInteger(), 6);
        QCOMPARE(summary.value(QStringLiteral("printed")).toInteger(), 2);
        QCOMPARE(summary.value(QStringLiteral("navigate_errors")).toInteger(), 1);
        QCOMPARE(summary.value(QStringLiteral("print_errors")).toInteger(), 1);
        QCOMPARE(summary.value(QStringLiteral("skipped")).toInteger(), 2);
        QCOMPARE(summary.value(QStringLiteral("wall_ms")).toInteger(), 500);
        // The pace of this run alone: 2 entries taken in half a second.
        QCOMPARE(summary.value(QStringLiteral("pages_per_second")).toDouble(), 4.0);
        // No entries and no time give a pace of 0, not a division by zero.
        QCOMPARE(dv::summaryRecord({}, 0, 0).value(QStringLiteral("pages_per_second")).toDouble(), 0.0);
    }

    // Each entry's line is in the journal by the time the run tells it done, so a
    // crash after it loses nothing the run finished.
    void runRecord_writesEachFinishedEntryToTheJournalAsItEnds()
    {
        QTemporaryDir dir;
        RecordedRun r(
            {QStringLiteral("good"), QStringLiteral("bad"), QStringLiteral("broken"), QStringLiteral("last")});
        // An address in failing ends as a navigate error and one in unprintable as a print error,
        // giving one entry of each outcome around two printed.
        r.source.failing = {QStringLiteral("bad")};
        r.source.unprintable = {QStringLiteral("broken")};
        r.journal = dv::RunJournal::create(dir.path(), r.list, someSettings);
        r.make();
        QStringList inJournalWhenDone;
        // On each entryDone the journal file is read from disk, and the positions already in it
        // are noted next to the position just reported.
        QObject::connect(
            r.engine.get(), &dv::RunEngine::entryDone, r.engine.get(), [&](qint64 position, const EntryResult&) {
                const dv::JournalContents read = dv::readJournal(r.journal->path());
                inJournalWhenDone << QStringLiteral("%1: %2").arg(position).arg(
                    fieldOf(read.done, "position").join(QLatin1Char(',')));
            });
        QVERIFY(r.run());
        // The engine counts from 0 and the journal from 1. "1: 1,2" means that when position 1
        // (the second entry) was reported done, the file already held positions 1 and 2.
        QCOMPARE(inJournalWhenDone, (QStringList {"0: 1", "1: 1,2", "2: 1,2,3", "3: 1,2,3,4"}));
        // An empty journalError means every write to the journal succeeded.
        QVERIFY(r.record->journalError().isEmpty());

        const dv::JournalContents read = dv::readJournal(r.journal->path());
        QCOMPARE(fieldOf(read.done, "outcome"), (QStringList {"printed", "navigate-error", "print-error", "printed"}));
        QCOMPARE(fieldOf(read.done, "message"),
            (QStringList {QString(), "Navigate Error: bad", "Print Error: broken", QString()}));
        QCOMPARE(
            fieldOf(read.done, "destination"), (QStringList {"recorded-1", "recorded-2", QString(), "recorded-4"}));

        const QList<QJsonObject> report = r.report();
        QCOMPARE(report.size(), 5);
        // The report's entry lines equal the journal's records, so both are built from the same
        // data.
        QCOMPARE(report.mid(0, 4), read.done);
        QCOMPARE(report.last().value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        QCOMPARE(report.last().value(QStringLiteral("printed")).toInteger(), 2);
        QCOMPARE(report.last().value(QStringLiteral("skipped")).toInteger(), 0);
    }

    // A run continued after a stop: the records from before stand in the report, their
    // Error Log lines are given back, and the journal grows on from where it was.
    void runRecord_continuedRun_keepsWhatWasDoneBefore()
    {
        QTemporaryDir dir;
        RecordedRun r({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        // Two error lines for one entry, to check they come back as two separate lines.
        const QList<QJsonObject> earlier {dv::entryRecord(0, result(QStringLiteral("a")), {}),
            dv::entryRecord(1, result(QStringLiteral("b"), EntryResult::Outcome::NavigateError),
                {QStringLiteral("Navigate Error: b"), QStringLiteral("Navigate Error: http://127.0.0.1:1/b2")})};
        QString path;
        {
            // The scope frees the first journal so reopen below can take it up.
            auto first = dv::RunJournal::create(dir.path(), r.list, someSettings);
            for (const QJsonObject& record : earlier)
                first->recordEntry(record);
            path = first->path();
        }
        const dv::JournalContents stopped = dv::readJournal(path);
        r.journal = dv::RunJournal::reopen(path);
        // firstNotDone is 2 here, so the engine starts at the third entry.
        r.settings.firstPosition = stopped.firstNotDone();
        r.make(stopped.done);
        // The message of the earlier navigate error was stored joined with a line break and comes
        // back as its two lines.
        QCOMPARE(r.record->earlierErrorLines(),
            (QStringList {
                QStringLiteral("Navigate Error: b"), QStringLiteral("Navigate Error: http://127.0.0.1:1/b2")}));
        QVERIFY(r.run());

        // Only c and d are visited, so the entries done before are not taken again.
        QCOMPARE(r.source.navigations, (QStringList {"c", "d"}));
        const QList<QJsonObject> report = r.report();
        QCOMPARE(report.size(), 5);
        QCOMPARE(report.mid(0, 2), earlier);
        // The summary line has no position, so fieldOf gives an empty string for it.
        QCOMPARE(fieldOf(report, "position"), (QStringList {"1", "2", "3", "4", QString()}));
        QCOMPARE(
            fieldOf(report, "outcome"), (QStringList {"printed", "navigate-error", "printed", "printed", QString()}));
        // Three printed: a from before, and c and d from this run.
        QCOMPARE(report.last().value(QStringLiteral("printed")).toInteger(), 3);
        QCOMPARE(report.last().value(QStringLiteral("navigate_errors")).toInteger(), 1);
        // The journal now holds the two earlier records and the two new ones, in order.
        QCOMPARE(fieldOf(dv::readJournal(path).done, "position"), (QStringList {"1", "2", "3", "4"}));
    }

    // A stopped run's report has every entry: those it did not take are skipped.
    void runRecord_stoppedRun_reportsTheRestAsSkipped()
    {
        QTemporaryDir dir;
        RecordedRun r({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        r.journal = dv::RunJournal::create(dir.path(), r.list, someSettings);
        r.make();
        // onPrint runs while a page is printed; stopping during b lets b finish as printed and
        // leaves c and d untaken.
        r.source.onPrint = [&](const QString& shown) {
            if (shown == QLatin1String("b"))
                r.engine->stop();
        };
        QVERIFY(r.run());
        QVERIFY(r.summary.stopped);

        const QList<QJsonObject> report = r.report();
        QCOMPARE(fieldOf(report, "address"), (QStringList {"a", "b", "c", "d", QString()}));
        // The report lists c and d as skipped, though neither reached the journal.
        QCOMPARE(fieldOf(report, "outcome"), (QStringList {"printed", "printed", "skipped", "skipped", QString()}));
        QCOMPARE(report.last().value(QStringLiteral("skipped")).toInteger(), 2);
        QCOMPARE(report.last().value(QStringLiteral("entries")).toInteger(), 4);
        const dv::JournalContents read = dv::readJournal(r.journal->path());
        // Skipped entries are not written to the journal, so a continued run would start at
        // position 2.
        QCOMPARE(read.firstNotDone(), qint64(2));
        QCOMPARE(read.done, report.mid(0, 2));
    }

    // A window's list that grew during the run: the entries past the list it began
    // with were taken too, and are in the report.
    void runRecord_listGrownDuringTheRun_reportsTheLaterEntries()
    {
        QStringList list {QStringLiteral("a"), QStringLiteral("b")};
        dv::test::ScriptedPageSource source;
        dv::test::RecordingOutput output;
        dv::RunEntries entries {
            [&] { return qint64(list.size()); }, [&](qint64 position) { return list.at(position); }};
        source.onPrint = [&](const QString& shown) {
            // c is appended while a is printing, after the run began with two entries.
            if (shown == QLatin1String("a"))
                list << QStringLiteral("c");
        };
        dv::RunEngine engine(source, output, entries, dv::RunSettings {});
        // nullptr: a record with no journal, which must still build the report.
        dv::RunRecord record(engine, list, nullptr);
        dv::RunSummary summary;
        bool ended = false;
        QObject::connect(&engine, &dv::RunEngine::finished, &engine, [&](const dv::RunSummary& s) {
            summary = s;
            ended = true;
        });
        engine.start();
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 20000));
        const QList<QJsonObject> report = reportedLines(record.reportLines(summary));
        QCOMPARE(fieldOf(report, "address"), (QStringList {"a", "b", "c", QString()}));
        // Three printed: the two the run began with and c, which was added during it.
        QCOMPARE(report.last().value(QStringLiteral("printed")).toInteger(), 3);
    }
};

// QTEST_MAIN supplies main, which creates the application object that the event loop in qWaitFor
// needs.
QTEST_MAIN(TestRunJournal)

#include "tst_runjournal.moc"
