// Taking up a stopped print run: what refuses it (the list, the destination asked,
// the page setup, a folder or an unfinished PDF that is gone), where its pages go
// on to (the default printer becomes the queue its pages went to), and which
// journal is the stopped run.
#include "destination.h"
#include "errorof.h"
#include "runcontinuation.h"
#include "runreport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Kind = dv::PrintDestination::Kind;
using dv::test::errorOf;

namespace {

const QStringList listOfThree {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// A finished entry's record, from "OUTCOME" or "OUTCOME DESTINATION".
QJsonObject doneRecord(qint64 position, const QString& text)
{
    // The first word is the outcome and everything after the first space is the destination,
    // spaces kept, so "printed {folder}/001 - A.pdf" gives "printed" and "{folder}/001 - A.pdf",
    // while a bare "navigate-error" gives an empty destination.
    const QString outcome = text.section(QLatin1Char(' '), 0, 0);
    dv::EntryResult result;
    // Positions are 0-based into the three-entry list; a position past its end gives an empty
    // address.
    result.address = listOfThree.value(position);
    // Any word other than "printed" or "navigate-error", such as "print-error", is recorded as a
    // print error.
    result.outcome = outcome == QLatin1String("printed") ? dv::EntryResult::Outcome::Printed
        : outcome == QLatin1String("navigate-error")     ? dv::EntryResult::Outcome::NavigateError
                                                         : dv::EntryResult::Outcome::PrintError;
    result.destination = text.section(QLatin1Char(' '), 1);
    return dv::entryRecord(position, result, {});
}

// Names the kind and appends the target; trimmed() drops the trailing space when the target is
// empty, so a default printer reads "default-printer" alone.
QString describe(const dv::PrintDestination& destination)
{
    // Indexed by the kind's numeric value, so these names must stay in the order of Kind's
    // enumerators.
    const char* names[] = {"default-printer", "printer", "pdf-folder", "pdf-file"};
    return QStringLiteral("%1 %2").arg(QLatin1String(names[int(destination.kind)]), destination.target).trimmed();
}

} // namespace

// Checks planContinuation against journals built in memory, the page setup's round trip through a
// journal file, and newestStoppedRun over journals written into temporary folders.
class TestRunContinuation : public QObject {
    Q_OBJECT

private slots:
    void planContinuation_data()
    {
        // Written with {folder}, {pdf}, {partial} and {journal} for the test's own paths.
        QTest::addColumn<QString>("destination"); // where the run's pages went, as describe() writes it
        QTest::addColumn<QStringList>("done"); // "OUTCOME [DESTINATION]" of each finished entry
        QTest::addColumn<QString>("change"); // what differs when it is taken up
        QTest::addColumn<QString>("refused"); // why it cannot go on; empty: it can
        QTest::addColumn<QString>("goesTo"); // where the rest goes, as describe() writes it

        // Every refusal message starts with this text; rows add only the reason.
        const QString cannot = QStringLiteral("The stopped print run cannot be continued: ");
        QTest::newRow("the same list and destination asked")
            << "pdf-folder {folder}" << QStringList {"printed {folder}/001 - A.pdf", "navigate-error"} << "same"
            << QString() << "pdf-folder {folder}";
        // An empty change passes neither a list nor a destination, so neither is compared with the
        // journal.
        QTest::newRow("nothing asked") << "pdf-folder {folder}" << QStringList {"printed {folder}/001 - A.pdf"}
                                       << QString() << QString() << "pdf-folder {folder}";
        QTest::newRow("a list with an entry fewer")
            << "pdf-folder {folder}" << QStringList {"printed"} << "fewer entries"
            << cannot + "its list had 3 entries and now has 2." << QString();
        QTest::newRow("a list with an entry changed")
            << "pdf-folder {folder}" << QStringList {"printed"} << "entry changed"
            << cannot + "entry 2 of its list has changed." << QString();
        QTest::newRow("another destination asked")
            << "pdf-folder {folder}" << QStringList {"printed"} << "other destination"
            << cannot + "its pages went elsewhere ({folder})." << QString();
        // For a default-printer run, the refusal names "the default printer" instead of an empty
        // target.
        QTest::newRow("another destination asked of a default printer run")
            << "default-printer" << QStringList {"printed lab-3"} << "other destination"
            << cannot + "its pages went elsewhere (the default printer)." << QString();
        QTest::newRow("the page setup changed") << "printer lab" << QStringList {"printed lab-3"} << "page setup"
                                                << cannot + "the page setup has changed since it stopped." << QString();
        QTest::newRow("the PDF folder is gone")
            << "pdf-folder {folder}" << QStringList {} << "folder gone"
            << cannot + "the folder \"{folder}\" it wrote to is not there any more." << QString();
        // Refused because printed pages live only in the unfinished PDF; the next row loses the
        // same file but is accepted, since no page was printed into it.
        QTest::newRow("the unfinished PDF is gone after printed entries")
            << "pdf-file {pdf}" << QStringList {"navigate-error", "printed {pdf}"} << "partial gone"
            << cannot + "the unfinished PDF file \"{partial}\" that holds its pages is not there any more."
            << QString();
        QTest::newRow("no unfinished PDF, and nothing printed yet")
            << "pdf-file {pdf}" << QStringList {"navigate-error", "print-error"} << "partial gone" << QString()
            << "pdf-file {pdf}";
        QTest::newRow("the unfinished PDF is there")
            << "pdf-file {pdf}" << QStringList {"printed {pdf}"} << "same" << QString() << "pdf-file {pdf}";
        // Whatever the default is now, the rest of the pages join the first ones.
        QTest::newRow("the default printer, which printed to a queue")
            << "default-printer" << QStringList {"print-error", "printed office-laser-12", "printed office-laser-13"}
            << QString() << QString() << "printer office-laser";
        QTest::newRow("the default printer, asked again")
            << "default-printer" << QStringList {"printed lab-3"} << "same" << QString() << "printer lab";
        // With no printed entry there is no queue to join, so the run stays on the default
        // printer.
        QTest::newRow("the default printer, nothing printed yet")
            << "default-printer" << QStringList {"print-error"} << QString() << QString() << "default-printer";
        QTest::newRow("a named printer") << "printer lab" << QStringList {"printed lab-3"} << "same" << QString()
                                         << "printer lab";
        // "fax" matches no kind, so the test writes it into the journal's destination settings as
        // an unknown kind.
        QTest::newRow("a journal that does not say where")
            << "fax" << QStringList {} << QString()
            << cannot + "its journal \"{journal}\" does not say where its pages went." << QString();
    }
    void planContinuation()
    {
        QFETCH(QString, destination);
        QFETCH(QStringList, done);
        QFETCH(QString, change);
        QFETCH(QString, refused);
        QFETCH(QString, goesTo);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        const QString pdf = dir.filePath(QStringLiteral("run.pdf"));
        // Only named, never created: planContinuation gets the contents directly, and the path
        // appears only in messages.
        const QString journalPath = dir.filePath(QStringLiteral("run-20260101T000000000-1.jsonl"));
        // Takes the text by value, so replace() changes a copy and the row's own value stays as
        // written.
        const auto paths = [&](QString text) {
            return text.replace(QStringLiteral("{folder}"), folder)
                .replace(QStringLiteral("{pdf}"), pdf)
                .replace(QStringLiteral("{partial}"), dv::partialPdfPath(pdf))
                .replace(QStringLiteral("{journal}"), journalPath);
        };
        destination = paths(destination);
        // The PDF folder exists in every row except the one that checks a missing folder.
        if (change != QLatin1String("folder gone"))
            QVERIFY(QDir().mkpath(folder));
        if (change != QLatin1String("partial gone")) {
            // Opening for writing creates an empty unfinished PDF next to run.pdf; the QFile
            // closes it when it leaves this scope.
            QFile partial(dv::partialPdfPath(pdf));
            QVERIFY(partial.open(QIODevice::WriteOnly));
        }

        // Delay and pages-at-once are given values other than their defaults, so the plan is seen
        // to carry them over unchanged.
        dv::RunShape shape;
        shape.delaySeconds = 3;
        shape.pagesAtOnce = 2;
        // Chooses the kind whose description rebuilds the row's destination text exactly.
        // "default-printer" has an empty second word and matches DefaultPrinter; "fax" matches
        // nothing and leaves the default destination.
        for (const Kind kind : {Kind::DefaultPrinter, Kind::Printer, Kind::PdfFolder, Kind::PdfFile})
            if (describe({kind, destination.section(QLatin1Char(' '), 1)}) == destination)
                shape.destination = {kind, destination.section(QLatin1Char(' '), 1)};
        dv::JournalContents journal;
        journal.path = journalPath;
        journal.entries = listOfThree;
        journal.settings = dv::journalSettings(shape);
        // No kind matched, so the journal's settings are edited to carry the unmatched text as the
        // kind.
        if (describe(shape.destination) != destination) {
            QJsonObject where = journal.settings.value(QStringLiteral("destination")).toObject();
            where.insert(QStringLiteral("kind"), destination);
            journal.settings.insert(QStringLiteral("destination"), where);
        }
        // Entries done are recorded at positions 0, 1, and so on, so the first position to
        // continue from should equal their count.
        for (qsizetype i = 0; i < done.size(); ++i)
            journal.done << doneRecord(i, paths(done.at(i)));

        dv::PageSetup pageSetup = shape.pageSetup;
        // Left unset unless the row changes them; an unset list or destination is not checked
        // against the journal.
        std::optional<QStringList> list;
        std::optional<dv::PrintDestination> asked;
        if (change == QLatin1String("same")) {
            list = listOfThree;
            asked = shape.destination;
        } else if (change == QLatin1String("fewer entries")) {
            // Two of three entries, which yields "had 3 entries and now has 2".
            list = listOfThree.mid(0, 2);
        } else if (change == QLatin1String("entry changed")) {
            // Changes the entry at index 1, which the message counts as "entry 2".
            list = listOfThree;
            (*list)[1] = QStringLiteral("B2");
        } else if (change == QLatin1String("other destination")) {
            asked = dv::PrintDestination {Kind::Printer, QStringLiteral("elsewhere")};
        } else if (change == QLatin1String("page setup")) {
            // Only the scale changes; any difference from the journal's page setup is enough for a
            // refusal.
            pageSetup.scalePercent = 80;
        }

        dv::RunContinuation plan;
        // The plan is assigned only when planContinuation returns; a thrown error's message
        // becomes the comparison value, empty when none was thrown.
        const QString error = errorOf([&] { plan = dv::planContinuation(journal, pageSetup, list, asked); });
        QCOMPARE(error, paths(refused));
        // A refused plan has nothing further to check.
        if (!refused.isEmpty())
            return;
        QCOMPARE(describe(plan.shape.destination), paths(goesTo));
        // The continuation starts at the first position after the entries already done.
        QCOMPARE(plan.firstPosition, qint64(done.size()));
        QCOMPARE(plan.shape.delaySeconds, qint64(3));
        QCOMPARE(plan.shape.pagesAtOnce, 2);
        QCOMPARE(plan.shape.pageSetup, pageSetup);
        // The plan takes its entries from the journal even when no list was asked.
        QCOMPARE(plan.journal.entries, listOfThree);
    }

    // A page setup read back from the journal's file is the one it was written from,
    // fractions of millimetres and all: a run is not refused for the round trip.
    void pageSetup_throughTheJournalsFile_isUnchanged()
    {
        QTemporaryDir dir;
        dv::RunShape shape;
        shape.destination = {Kind::Printer, QStringLiteral("lab")};
        shape.pageSetup.paper = QPageSize(QPageSize::Letter);
        shape.pageSetup.orientation = QPageLayout::Landscape;
        // A third of a millimetre cannot be written exactly as a decimal, so equality here
        // requires the journal to keep the value without losing any of it.
        shape.pageSetup.marginsMm = QMarginsF(12.7, 0.1, 1.0 / 3.0, 25.4);
        shape.pageSetup.headerFooter = false;
        shape.pageSetup.scalePercent = 85;
        // The journal is written to a real file and read back, unlike the in-memory journals of
        // planContinuation.
        const QString path = dv::RunJournal::create(dir.path(), listOfThree, dv::journalSettings(shape))->path();
        const dv::JournalContents journal = dv::readJournal(path);
        QCOMPARE(errorOf([&] { dv::planContinuation(journal, shape.pageSetup, listOfThree, shape.destination); }),
            QString());
        dv::PageSetup a4 = shape.pageSetup;
        a4.paper = QPageSize(QPageSize::A4);
        // Only the paper differs, and with the list and destination omitted, the page setup alone
        // must cause the refusal.
        QVERIFY(!errorOf([&] { dv::planContinuation(journal, a4); }).isEmpty());
    }

    // The newest journal is the stopped run; the window passes over one it was told
    // not to continue, the command line does not.
    void newestStoppedRun_isTheNewestJournal()
    {
        QTemporaryDir dir;
        // A folder that does not exist and an empty one both yield no stopped run.
        QVERIFY(!dv::newestStoppedRun(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!dv::newestStoppedRun(dir.path()));
        dv::RunShape shape;
        const QString older
            = dv::RunJournal::create(dir.path(), {QStringLiteral("old")}, journalSettings(shape))->path();
        QTest::qSleep(3); // journals are named after the millisecond their run began
        const QString newer = dv::RunJournal::create(dir.path(), listOfThree, journalSettings(shape))->path();
        // Records one finished entry, which the question turns into "1 of 3 pages".
        dv::RunJournal::reopen(newer)->recordEntry(doneRecord(0, QStringLiteral("printed")));

        // The second argument makes declined journals be passed over, the way the window's comment
        // above describes.
        std::optional<dv::JournalContents> found = dv::newestStoppedRun(dir.path(), true);
        QVERIFY(found);
        QCOMPARE(found->path, newer);
        QCOMPARE(found->entries, listOfThree);
        QCOMPARE(dv::continueQuestion(*found),
            QStringLiteral("The last print run stopped after 1 of 3 pages. Continue it?"));

        dv::RunJournal::reopen(newer)->recordDeclined();
        // Once the newest journal is declined, nothing is found, and the older journal is not
        // offered in its place.
        QVERIFY(!dv::newestStoppedRun(dir.path(), true));
        found = dv::newestStoppedRun(dir.path());
        QVERIFY(found);
        QCOMPARE(found->path, newer);

        // A newest journal that cannot be read is said, not passed over for an older one.
        QFile damaged(newer);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Append));
        damaged.write("garbage\n{}\n");
        damaged.close();
        QCOMPARE(errorOf([&] { dv::newestStoppedRun(dir.path()); }),
            QStringLiteral("The run journal \"%1\" is damaged at line 4.").arg(newer));
        // The failed read leaves the older journal in place.
        QVERIFY(QFileInfo::exists(older));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRunContinuation)

#include "tst_runcontinuation.moc"
