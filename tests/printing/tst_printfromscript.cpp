// The built program run from a script with no display: --print-all over the
// private CUPS scheduler, its exit statuses and standard error, PDF files, usage
// errors and --version; and under hostile conditions: no display without
// --print-all, a device or a pipe as --pdf, a scheduler that never answers, an
// empty list and an entry of a megabyte. Needs the private_cups fixture.
#include "pdfwords.h"
#include "privatecups.h"
#include "versioninfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using dv::test::PrivateCups;

namespace {

// Outcome of one run of the program. exitCode is -1 when the process did not end normally, for
// instance when it was killed after the wait in run; otherwise it is the program's exit status.
// out and err are its standard output and standard error, decoded as UTF-8.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test builds its own Fixture. The temporary directory serves as HOME, as the working
// directory and as the place for pages and lists, so runs never share settings or files. Only the
// scheduler behind cups is shared, and jobs on it are told apart by token markers.
struct Fixture {
    // A local page showing marker.
    QString localPage(const QString& marker)
    {
        // The marker names the file and is also its title and heading, so a job or PDF made from
        // the page can be matched to it. For example, the marker "s4321x1" gives
        // "<dir>/s4321x1.html".
        const QString path = dir.filePath(marker + QStringLiteral(".html"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<!DOCTYPE html><html><head><title>" + marker.toUtf8() + "</title></head><body><h1>"
            + marker.toUtf8() + "</h1></body></html>");
        return path;
    }
    QString listFile(const QStringList& entries)
    {
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Entries are joined with CRLF and a CRLF follows the last one too, so {"a", "b"} becomes
        // "a\r\nb\r\n". The name is always list.txt, so a second call in one fixture replaces the
        // first list.
        file.write((entries.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return path;
    }
    // The program with no display at all and settings of its own.
    // Variables given with an empty value are taken out.
    Run run(const QStringList& arguments, bool platformNamed = true, bool sandboxSwitchedOff = true,
        const QMap<QString, QString>& variables = {})
    {
        // The run starts from the test's own environment, so variables such as QT_QPA_PLATFORM
        // pass through unless they are removed below. When sandboxSwitchedOff is false, the two
        // web engine variables are dropped and the run gets the engine's default sandbox
        // behaviour.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!sandboxSwitchedOff) {
            env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
            env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        }
        // Both display variables are always removed, so no run has a display unless the variables
        // map puts one back.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!platformNamed)
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // HOME and the XDG directories point into the temporary directory. Anything the program
        // writes as settings lands under "config" there, which is what wroteSettings looks for,
        // and the user's own settings are never read.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        // These entries are applied last, so they override everything above. An empty value
        // removes the variable, so {"QT_QPA_PLATFORM", ""} leaves no platform named.
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        // The XDG base directory specification expects the runtime directory to be owned by the
        // user with mode 0700, so it is created with owner-only permissions before each start.
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(DV_EXECUTABLE_PATH), arguments);
        // The wait is 120 s. A run still going after that is killed, which ends it abnormally and
        // makes exitCode -1 below.
        if (!process.waitForFinished(120000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    // run creates only "run" inside the directory, so "config" exists only if the program under
    // test made it.
    bool wroteSettings() const { return QFileInfo::exists(dir.filePath(QStringLiteral("config"))); }

    QTemporaryDir dir;
    PrivateCups cups;
};

// Each call returns a new marker made of the process id and a counter; pid 4321 gives "s4321x1",
// then "s4321x2". Pages from different tests, or from test processes running at once, therefore
// never share a title on the shared scheduler.
QString token()
{
    static int n = 0;
    return QStringLiteral("s%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// The server listens on a port the system picks and is destroyed on return, which closes the port.
// The URL therefore names a local port that had a listener a moment earlier and has none
// afterwards.
QString refusedAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1/refused").arg(probe.serverPort());
}

} // namespace

class TestPrintFromScript : public QObject {
    Q_OBJECT

private slots:
    // Fails the whole run at once when the fixture's scheduler cannot be selected, instead of
    // letting every printing test fail on its own.
    void initTestCase() { QVERIFY2(PrivateCups().select(), "the private_cups fixture is not running"); }

    void printAll_listWithoutDisplay_exitsZeroWithOneJobPerEntry()
    {
        Fixture f;
        const QStringList entries {f.localPage(token()), f.localPage(token())};
        // Not even a platform named: the program needs no display for such a run.
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"),
                                  QStringLiteral("--list"), f.listFile(entries)},
            false);

        // On failure the message shows the program's standard error.
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Jobs can reach the scheduler after the program has exited, so the count is polled for up
        // to 30 s instead of being read once.
        QTRY_COMPARE_WITH_TIMEOUT(f.cups.jobsTitled(entries).size(), entries.size(), 30000);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each of the two entries gives a start line and a result line, and one closing line
        // follows: five lines in all, where "of 2" is the number of entries.
        QVERIFY2(lines.size() == 5, qPrintable(run.err));
        QCOMPARE(lines,
            (QStringList {QStringLiteral("Page 1 of 2: ") + entries[0], QStringLiteral("Page 1 of 2: printed"),
                QStringLiteral("Page 2 of 2: ") + entries[1], QStringLiteral("Page 2 of 2: printed"),
                QStringLiteral("Successfully completed.")}));
        QVERIFY(!f.wroteSettings());
    }

    void printAll_oneEntryFails_exitsOneAndNamesItOnStandardError()
    {
        Fixture f;
        const QString refused = refusedAddress();
        const QStringList entries {f.localPage(token()), refused};
        const Run run = f.run(
            QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0")} + entries);

        // Exit status 1 means the run went through but an entry failed. The usage and setup errors
        // further down end with 2 instead.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Page 2 of 2: navigate error\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Navigate Error: ") + refused), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Completed with errors!")), qPrintable(run.err));
        QVERIFY(!f.wroteSettings());
    }

    void printAll_toPdfFolder_writesOneFilePerEntryAndNoJob()
    {
        Fixture f;
        const QString m1 = token(), m2 = token();
        const QStringList entries {f.localPage(m1), f.localPage(m2)};
        // "pdfs" is a relative path. It resolves against the working directory that run sets, so
        // the files appear under f.dir.
        const Run run = f.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"),
                                  QStringLiteral("0"), QStringLiteral("--pdf-dir"), QStringLiteral("pdfs")}
            + entries);

        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QDir pdfs(f.dir.filePath(QStringLiteral("pdfs")));
        // Hidden files are listed too, so stray dot files would fail the comparison. Each name is
        // a three-digit index starting at 001, then " - " and the page title, for example "001 -
        // s4321x1.pdf".
        QCOMPARE(pdfs.entryList(QDir::Files | QDir::Hidden),
            (QStringList {QStringLiteral("001 - %1.pdf").arg(m1), QStringLiteral("002 - %1.pdf").arg(m2)}));
        // Finding the second marker in the second file shows that the order of the files follows
        // the order of the entries.
        QVERIFY(PrivateCups::pdfText(pdfs.filePath(QStringLiteral("002 - %1.pdf").arg(m2))).contains(m2));
        QVERIFY(f.cups.jobsTitled(entries).isEmpty());
    }

    // A theme's print sheet that keeps code blocks whole, one taller than a sheet in a
    // framed box: the engine moved it on and left a sheet empty or nearly so.
    void codeBlockKeptWholeTallerThanASheet_leavesNoSheetHalfEmpty()
    {
        Fixture f;
        // Thirty paragraphs come before a framed pre of ninety lines, and the print style asks
        // that pre not be broken. Every line starts with the word TEXT, which the check below
        // looks for.
        QString page = QStringLiteral("<!DOCTYPE html><title>code</title><style>@media print { pre { break-inside: avoid } }"
                                      " .frame { border: 1px solid }</style>");
        for (int i = 1; i <= 30; ++i)
            page += QStringLiteral("<p>TEXT line %1 of a text that runs over several sheets</p>").arg(i);
        page += QStringLiteral("<div class=\"frame\"><pre>");
        for (int i = 1; i <= 90; ++i)
            page += QStringLiteral("TEXT line %1 of a code block\n").arg(i);
        page += QStringLiteral("</pre></div>");
        QFile file(f.dir.filePath(QStringLiteral("code.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
        file.close();
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay=0"), QStringLiteral("--pdf"),
            QStringLiteral("code.pdf"), file.fileName()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Every sheet but the last is filled to near its foot.
        const QList<dv::test::Sheet> sheets = dv::test::sheetsOf(f.dir.filePath(QStringLiteral("code.pdf")));
        // With a single sheet, the loop below would check nothing.
        QVERIFY(sheets.size() > 1);
        for (int n = 0; n + 1 < sheets.size(); ++n) {
            // lowest becomes the greatest bottom of any TEXT word on the sheet. A sheet with no
            // such word keeps 0 and fails the check.
            double lowest = 0;
            for (const dv::test::Word& w : sheets[n])
                lowest = w.text == QLatin1String("TEXT") ? std::max(lowest, w.box.bottom()) : lowest;
            // Every sheet but the last must have a TEXT word ending beyond 500 pt. The message
            // gives the sheet number, the sheet count and where the sheet ended.
            QVERIFY2(lowest > 500, qPrintable(QStringLiteral("sheet %1 of %2 ends at %3 pt").arg(n + 1).arg(sheets.size()).arg(lowest)));
        }
    }

    // Every row is expected to end with status 2 before any entry is touched, so the named x.html
    // never has to exist.
    void endsWithoutPrinting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardError"); // a line it holds
        QTest::newRow("unknown option") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--bogus"),
            QStringLiteral("x.html")} << 2
                                        << QStringLiteral("Usage: dorvantis [options] [FILE_OR_URL...]");
        QTest::newRow("two destinations")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("--pdf=a.pdf"),
                   QStringLiteral("--to=capture"), QStringLiteral("x.html")}
            << 2 << QStringLiteral("dorvantis: Only one of --to, --pdf-dir and --pdf may be given.");
        QTest::newRow("nothing to print") << QStringList {QStringLiteral("--print-all")} << 2
                                          << QStringLiteral("Usage: dorvantis [options] [FILE_OR_URL...]");
        QTest::newRow("no such printer") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--to"),
            QStringLiteral("nowhere"), QStringLiteral("x.html")}
                                         << 2 << QStringLiteral("dorvantis: There is no printer \"nowhere\".");
        // Only the name of the missing file is required on standard error, not any fixed wording.
        QTest::newRow("list file missing")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("--list"), QStringLiteral("missing.txt")} << 2
            << QStringLiteral("missing.txt");
    }

    void endsWithoutPrinting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, standardError);
        Fixture f;
        const Run run = f.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(standardError), qPrintable(run.err));
        // The absence of "Page 1 of" shows that no entry was started.
        QVERIFY2(!run.err.contains(QStringLiteral("Page 1 of")), qPrintable(run.err));
        QVERIFY(!f.wroteSettings());
    }

    // Cron without --print-all, or with it after "--", or X named with no X server:
    // one line and exit 2, where the application object used to abort.
    void noDisplay_saysSoInOneLineAndExitsTwo_data()
    {
        // An empty platform removes QT_QPA_PLATFORM through the variables map, instead of setting
        // it to an empty value.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
        QTest::addColumn<QString>("line");
        QTest::newRow("no --print-all") << QStringList {QStringLiteral("page.html")} << QString()
                                        << QStringLiteral("dorvantis: There is no display to show the window on; "
                                                          "--print-all prints without one.");
        QTest::newRow("--print-all after --")
            << QStringList {QStringLiteral("--"), QStringLiteral("--print-all"), QStringLiteral("page.html")}
            << QString() << QStringLiteral("\"--print-all\" is a page to add, not an option");
        QTest::newRow("--print-all with X named and no X server")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("page.html")} << QStringLiteral("xcb")
            << QStringLiteral("dorvantis: There is no display for the platform \"xcb\" that QT_QPA_PLATFORM names");
    }

    void noDisplay_saysSoInOneLineAndExitsTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, line);
        Fixture f;
        // A display number nothing serves, for the variant that names X.
        const Run run = f.run(arguments, false, true,
            {{QStringLiteral("QT_QPA_PLATFORM"), platform},
                {QStringLiteral("DISPLAY"), platform.isEmpty() ? QString() : QStringLiteral(":97")}});
        QCOMPARE(run.exitCode, 2); // a normal exit: -1 would be the abort
        // Exactly one newline on standard error means the message is a single line.
        QVERIFY2(run.err.count(QLatin1Char('\n')) == 1 && run.err.contains(line), qPrintable(run.err));
        QVERIFY(!f.wroteSettings());
    }

    // "Throw the output away" with --pdf /dev/null must not replace the device.
    void pdfThatIsNoRegularFile_isRefusedAndLeftAsItWas_data()
    {
        QTest::addColumn<bool>("device"); // else a FIFO
        QTest::addColumn<QString>("reason");
        QTest::newRow("a device node") << true << QStringLiteral("it is a device, not a regular file");
        QTest::newRow("a FIFO") << false << QStringLiteral("it is a pipe, not a regular file");
    }

    void pdfThatIsNoRegularFile_isRefusedAndLeftAsItWas()
    {
        QFETCH(bool, device);
        QFETCH(QString, reason);
        Fixture f;
        const QString path = f.dir.filePath(QStringLiteral("sink"));
        const QByteArray native = QFile::encodeName(path);
        // When mknod fails, for lack of privilege or on a file system that forbids device nodes,
        // the device row is skipped instead of failed.
        if (device && ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here (mknod needs root, and a file system that allows it)");
        if (!device)
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"),
            QStringLiteral("--pdf"), path, f.localPage(token())});

        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("dorvantis: The PDF file \"%1\" cannot be written: ").arg(path))
                && run.err.contains(reason),
            qPrintable(run.err));
        struct stat status { };
        // lstat inspects the node itself. The kind being unchanged afterwards shows it was not
        // replaced by a regular file.
        QCOMPARE(::lstat(native.constData(), &status), 0);
        QCOMPARE(status.st_mode & S_IFMT, mode_t(device ? S_IFCHR : S_IFIFO));
    }

    // A scheduler that accepts connections and never answers ends the run within
    // the bound of one exchange, for a printer by name and for the default one.
    void muteScheduler_endsTheRunWithinAMinute_data()
    {
        QTest::addColumn<QStringList>("destination");
        QTest::newRow("--to") << QStringList {QStringLiteral("--to"), QStringLiteral("capture")};
        // An empty destination passes no --to, so the run asks for the default printer, and that
        // request goes to the same mute server.
        QTest::newRow("the default printer") << QStringList();
    }

    void muteScheduler_endsTheRunWithinAMinute()
    {
        QFETCH(QStringList, destination);
        Fixture f;
        // The kernel completes the connections into the backlog; nothing ever reads them.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        // CUPS_SERVER is set below as host:port, so the program talks to this listener instead of
        // the private scheduler.
        const QString server = QStringLiteral("127.0.0.1:%1").arg(mute.serverPort());
        const QString page = f.localPage(token());
        QElapsedTimer clock;
        clock.start();
        const Run run
            = f.run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0")}
                    + destination + QStringList {page},
                true, true, {{QStringLiteral("CUPS_SERVER"), server}});

        // The bound is 60 s, below run's own 120 s limit. A hang therefore fails here instead of
        // only showing up as the killed run's -1.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(
            run.err.contains(QStringLiteral("dorvantis: The printing system at %1 does not answer.\n").arg(server)),
            qPrintable(run.err));
    }

    // A cron job whose list was emptied must not look fine for ever.
    void emptyList_exitsTwo_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("an empty file") << QByteArray();
        // This row mixes CRLF, LF, spaces and a tab, all of which must count as blank.
        QTest::newRow("only blank lines") << QByteArray("\r\n   \n\t\n");
    }

    void emptyList_exitsTwo()
    {
        QFETCH(QByteArray, list);
        Fixture f;
        QFile file(f.dir.filePath(QStringLiteral("empty.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(list);
        file.close();
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--list"), file.fileName()});
        QCOMPARE(run.exitCode, 2);
        // The comparison is exact, so this message must be the whole of standard error.
        QCOMPARE(run.err, QStringLiteral("dorvantis: The list has no pages to print.\n"));
    }

    void entryOfAMegabyte_isShownShortened()
    {
        Fixture f;
        // The refused URL gets "/" and 1,048,576 more letters, so navigation fails quickly and the
        // entry is far longer than the shortened form.
        const QString entry = refusedAddress() + QStringLiteral("/") + QString(1024 * 1024, QLatin1Char('a'));
        // The expected form is the first 2000 characters followed by U+2026, which makes 2001
        // characters in all.
        const QString shown = entry.left(2000) + QChar(0x2026);
        // With --pdf-dir, the scheduler plays no part in this run.
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"),
            QStringLiteral("--pdf-dir"), QStringLiteral("pdfs"), QStringLiteral("--list"), f.listFile({entry})});

        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // On failure only the first 300 characters of standard error are shown, to keep the
        // message readable.
        QVERIFY2(lines.contains(QStringLiteral("Page 1 of 1: ") + shown), qPrintable(run.err.left(300)));
        QVERIFY2(lines.contains(QStringLiteral("Navigate Error: ") + shown), qPrintable(run.err.left(300)));
        // Standard error under 10,000 characters shows the full entry was written nowhere there.
        QVERIFY2(run.err.size() < 10000, qPrintable(QString::number(run.err.size())));
    }

    void printAll_asRootWithTheSandbox_saysWhyAndPrintsNothing()
    {
        if (::getuid() != 0)
            QSKIP("the engine refuses only root");
        Fixture f;
        const QString page = f.localPage(token());
        // With sandboxSwitchedOff set to false, the two web engine variables are removed, so the
        // engine's sandbox stays on for this root run.
        const Run run = f.run({QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"), page},
            true, false);

        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("dorvantis: Dorvantis cannot run as root")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("Page 1 of")), qPrintable(run.err));
        // No job carrying the page's title may reach the scheduler.
        QVERIFY(f.cups.jobsTitled({page}).isEmpty());
        QVERIFY(!f.wroteSettings());
    }

    void version_comesFromTheVersionResource()
    {
        // The product name and file version are read from the built executable itself, so the
        // expected line follows whatever the build put there.
        ExeVersionData data;
        readExeVersionData(QStringLiteral(DV_EXECUTABLE_PATH), data);
        const QString version = formatVersion(readFileVersion(QStringLiteral(DV_EXECUTABLE_PATH)));
        Fixture f;
        const Run run = f.run({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        // startsWith lets further lines follow the first.
        QVERIFY2(
            run.out.startsWith(data.ProductName + QLatin1Char(' ') + version + QLatin1Char('\n')), qPrintable(run.out));
    }
};

// The test process needs no GUI, because the program under test always runs as a separate process
// started by run.
QTEST_GUILESS_MAIN(TestPrintFromScript)

#include "tst_printfromscript.moc"
