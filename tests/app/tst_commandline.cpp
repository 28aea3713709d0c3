// Reading the command line: entries, the list file, --print-all and its delay and
// destination, and the usage errors that end the program with status 2; and, from
// the environment it starts in, whether the engine's sandbox would refuse the user
// and whether there is a display for the platform Qt would pick.
#include "commandline.h"
#include "displaycheck.h"
#include "enginesandbox.h"

#include <QDir>
#include <QtTest>

using Kind = dv::PrintDestination::Kind;

// Lets dv::PrintDestination serve as a QTest data column and be fetched by QFETCH.
Q_DECLARE_METATYPE(dv::PrintDestination)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("listFile");
        QTest::addColumn<bool>("printAll");
        QTest::addColumn<qint64>("delay"); // -1: not given
        QTest::addColumn<dv::PrintDestination>("destination"); // default printer: not given
        QTest::addColumn<int>("jobs"); // 0: not given
        const QString cwd = QDir::currentPath();
        // With no options every argument is an entry, kept as given with its space or scheme, and
        // no run is asked for.
        QTest::newRow("files from a file manager")
            << QStringList {QStringLiteral("/a b.html"), QStringLiteral("http://x/y")}
            << QStringList {QStringLiteral("/a b.html"), QStringLiteral("http://x/y")} << QString() << false
            << qint64(-1) << dv::PrintDestination {} << 0;
        // --list only records the file name here, --delay 0 is kept as a given 0, and --to names a
        // printer queue.
        QTest::newRow("a run to a printer") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"),
            QStringLiteral("0"), QStringLiteral("--to"), QStringLiteral("office/duplex"), QStringLiteral("--list"),
            QStringLiteral("l.txt")} << QStringList()
                                            << QStringLiteral("l.txt") << true << qint64(0)
                                            << dv::PrintDestination {Kind::Printer, QStringLiteral("office/duplex")} << 0;
        // A relative --pdf-dir is made absolute against the working folder, so "out" becomes cwd +
        // "/out".
        QTest::newRow("a PDF folder, relative to the working folder")
            << QStringList {QStringLiteral("--pdf-dir=out"), QStringLiteral("--print-all"), QStringLiteral("a.html")}
            << QStringList {QStringLiteral("a.html")} << QString() << true << qint64(-1)
            << dv::PrintDestination {Kind::PdfFolder, cwd + QStringLiteral("/out")} << 0;
        // Options after the entries are still read as options, and --pdf takes the file as its
        // next argument.
        QTest::newRow("one PDF, options after the entries")
            << QStringList {QStringLiteral("a.html"), QStringLiteral("--print-all"), QStringLiteral("--pdf"),
                   QStringLiteral("/r/run.pdf")}
            << QStringList {QStringLiteral("a.html")} << QString() << true << qint64(-1)
            << dv::PrintDestination {Kind::PdfFile, QStringLiteral("/r/run.pdf")} << 0;
        // 16 is the most pages at once the parser takes; the usage errors show 17 refused.
        QTest::newRow("pages at once, largest")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("--jobs"), QStringLiteral("16"),
                   QStringLiteral("a.html")}
            << QStringList {QStringLiteral("a.html")} << QString() << true << qint64(-1) << dv::PrintDestination {}
            << 16;
        // The NAME=value form is read the same as a separate value.
        QTest::newRow("one page at a time")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("--jobs=1"), QStringLiteral("a.html")}
            << QStringList {QStringLiteral("a.html")} << QString() << true << qint64(-1) << dv::PrintDestination {}
            << 1;
        // After "--" every argument is an entry, so "--print-all" becomes a page and no run is
        // asked for.
        QTest::newRow("an entry that looks like an option, after --")
            << QStringList {QStringLiteral("--"), QStringLiteral("--print-all")}
            << QStringList {QStringLiteral("--print-all")} << QString() << false << qint64(-1)
            << dv::PrintDestination {} << 0;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, entries);
        QFETCH(QString, listFile);
        QFETCH(bool, printAll);
        QFETCH(qint64, delay);
        QFETCH(dv::PrintDestination, destination);
        QFETCH(int, jobs);
        QString error;
        const std::optional<dv::CommandLineRequest> request
            = dv::parseCommandLine(QStringList {QStringLiteral("dorvantis")} + arguments, &error);
        // A failed parse shows its message as the reason.
        QVERIFY2(request, qPrintable(error));
        QCOMPARE(request->entries, entries);
        QCOMPARE(request->listFile, listFile);
        QCOMPARE(request->printAll, printAll);
        // value_or gives the column's value for an option that was not given.
        QCOMPARE(request->delaySeconds.value_or(-1), delay);
        QCOMPARE(request->destination.value_or(dv::PrintDestination {}), destination);
        QCOMPARE(request->pagesAtOnce.value_or(0), jobs);
    }

    // The wait before each print: 10 s and no selector unless asked otherwise.
    void parse_waitOptions()
    {
        // Every call asks for a run of one entry and passes no error pointer, which the parser
        // accepts.
        const auto parsed = [](const QStringList& arguments) {
            return dv::parseCommandLine(
                QStringList {QStringLiteral("dorvantis"), QStringLiteral("--print-all"), QStringLiteral("a")} + arguments,
                nullptr);
        };
        const auto plain = parsed({});
        QVERIFY(plain);
        QCOMPARE(plain->readiness.boundMs, 10000);
        QVERIFY(plain->readiness.selector.isEmpty());
        // --wait-bound is given in seconds, as its usage error shows, so 0 stays 0; the selector
        // keeps its comma and spaces.
        const auto asked = parsed({QStringLiteral("--wait-for"), QStringLiteral("#comments li, .done"),
            QStringLiteral("--wait-bound=0")});
        QVERIFY(asked);
        QCOMPARE(asked->readiness.selector, QStringLiteral("#comments li, .done"));
        QCOMPARE(asked->readiness.boundMs, 0);
    }

    void parse_usageError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList {QStringLiteral("--bogus")}
                                        << QStringLiteral("Unknown option 'bogus'.");
        QTest::newRow("option without its value")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("a.html"), QStringLiteral("--to")}
            << QStringLiteral("Missing value after '--to'.");
        QTest::newRow("two destinations") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--to=p"),
            QStringLiteral("--pdf-dir=d"), QStringLiteral("a.html")}
                                          << QStringLiteral("Only one of --to, --pdf-dir and --pdf may be given.");
        QTest::newRow("empty printer") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--to="),
            QStringLiteral("a.html")} << QStringLiteral("--to needs a value that is not empty.");
        // Each delay breaks one rule: -1 is below 0, 2.5 is not whole and 1000000000 is one past
        // 999999999; the message quotes the text as given.
        for (const QString& delay : {QStringLiteral("-1"), QStringLiteral("2.5"), QStringLiteral("1000000000")})
            QTest::addRow("delay %s", qPrintable(delay))
                << QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), delay, QStringLiteral("a")}
                << QStringLiteral("--delay takes whole seconds from 0 to 999999999, not \"%1\".").arg(delay);
        // 0 and 17 fall just outside 1 to 16, "two" is not a number and -2 is below the range.
        for (const QString& jobs : {QStringLiteral("0"), QStringLiteral("17"), QStringLiteral("two"), QStringLiteral("-2")})
            QTest::addRow("jobs %s", qPrintable(jobs))
                << QStringList {QStringLiteral("--print-all"), QStringLiteral("--jobs"), jobs, QStringLiteral("a")}
                << QStringLiteral("--jobs takes a whole number of pages from 1 to 16, not \"%1\".").arg(jobs);
        // 3601 is one second past the hour allowed.
        for (const QString& bound : {QStringLiteral("-1"), QStringLiteral("1.5"), QStringLiteral("3601")})
            QTest::addRow("wait bound %s", qPrintable(bound))
                << QStringList {QStringLiteral("--print-all"), QStringLiteral("--wait-bound"), bound, QStringLiteral("a")}
                << QStringLiteral("--wait-bound takes whole seconds from 0 to 3600, not \"%1\".").arg(bound);
        // A selector of only a space is refused as empty.
        QTest::newRow("empty selector") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--wait-for= "),
            QStringLiteral("a")} << QStringLiteral("--wait-for needs a CSS selector that is not empty.");
        // A run with a delay but no list, entry or --resume has nothing to print.
        QTest::newRow("a run of nothing")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay=0")}
            << QStringLiteral("--print-all needs --list FILE, at least one FILE_OR_URL, or --resume.");
        // --resume and --report mean something only for a run, so alone they are usage errors.
        QTest::newRow("resume without a run") << QStringList {QStringLiteral("--resume")}
                                              << QStringLiteral("--resume needs --print-all.");
        QTest::newRow("report without a run") << QStringList {QStringLiteral("--report=r.jsonl"), QStringLiteral("a")}
                                              << QStringLiteral("--report needs --print-all.");
        QTest::newRow("empty report") << QStringList {QStringLiteral("--print-all"), QStringLiteral("--report="),
            QStringLiteral("a")} << QStringLiteral("--report needs a value that is not empty.");
    }

    void parse_usageError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString said;
        // A refusal gives no request and puts its message, compared word for word, into said.
        QVERIFY(!dv::parseCommandLine(QStringList {QStringLiteral("dorvantis")} + arguments, &said));
        QCOMPARE(said, error);
    }

    void engineSandboxRefusal_data()
    {
        QTest::addColumn<uint>("userId");
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<bool>("refused");
        // An ordinary user id with no variables set is not refused.
        QTest::newRow("an ordinary user") << 1000u << QStringList() << false;
        // Root is refused when the engine's flags hold no sandbox switch, and the refusal must
        // name QTWEBENGINE_DISABLE_SANDBOX=1.
        QTest::newRow("root") << 0u << QStringList {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")}
                              << true;
        QTest::newRow("root, sandbox switched off")
            << 0u << QStringList {QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")} << false;
        // Being set at all counts: an empty value switches the sandbox off too.
        QTest::newRow("root, switched off by an empty value")
            << 0u << QStringList {QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=")} << false;
        // --no-sandbox is found among other flags, even after two spaces.
        QTest::newRow("root, the engine's own switch")
            << 0u << QStringList {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu  --no-sandbox")} << false;
        // A single dash before no-sandbox counts as the switch as well.
        QTest::newRow("root, the switch with one dash")
            << 0u << QStringList {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=-no-sandbox")} << false;
        // Only a whole flag counts: --no-sandboxing is longer, and no-sandbox without a dash is
        // not a flag, so root is refused.
        QTest::newRow("root, a longer flag is not the switch")
            << 0u << QStringList {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandboxing no-sandbox")} << true;
    }

    void engineSandboxRefusal()
    {
        QFETCH(uint, userId);
        QFETCH(QStringList, environment);
        QFETCH(bool, refused);
        QProcessEnvironment env;
        // section splits at the first '=' only, so a value that holds '=' is kept whole.
        for (const QString& variable : environment)
            env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        const std::optional<QString> refusal = dv::engineSandboxRefusal(userId, env);
        QCOMPARE(refusal.has_value(), refused);
        // A refusal must tell the user the variable that lets the program start.
        if (refusal)
            QVERIFY2(refusal->contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")), qPrintable(*refusal));
    }

    void missingDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QStringList>("answering"); // platforms whose display answers
        QTest::addColumn<QString>("said"); // empty: the program starts
        // The message for a run with a window when no display is found.
        const QString noWindow = QStringLiteral("There is no display to show the window on; --print-all prints "
                                                "without one.");
        const QStringList xcb {QStringLiteral("xcb")};
        // With nothing named and no Wayland session Qt picks xcb, and an answering X lets the
        // program start.
        QTest::newRow("X answers") << QStringList {QStringLiteral("a.html")} << QStringList() << xcb << QString();
        // When no display answers, a window cannot be shown and the message points to --print-all.
        QTest::newRow("nothing answers") << QStringList {QStringLiteral("a.html")} << QStringList() << QStringList()
                                         << noWindow;
        // In a Wayland session Qt picks wayland, so its answer is the one that counts.
        QTest::newRow("a Wayland session") << QStringList() << QStringList {QStringLiteral("XDG_SESSION_TYPE=wayland")}
                                           << QStringList {QStringLiteral("wayland")} << QString();
        // A Wayland display that answers does not help when Qt would pick xcb.
        QTest::newRow("Wayland answers, but Qt picks X outside a Wayland session")
            << QStringList() << QStringList() << QStringList {QStringLiteral("wayland")} << noWindow;
        // printAll is false here, and the message tells why the --print-all after "--" did not
        // count.
        QTest::newRow("--print-all after --")
            << QStringList {QStringLiteral("--"), QStringLiteral("--print-all"), QStringLiteral("a.html")}
            << QStringList() << QStringList()
            << QStringLiteral("There is no display to show the window on (after \"--\", \"--print-all\" is a page to "
                              "add, not an option); --print-all prints without one.");
        // offscreen needs no display, and the fake probe always says yes to it.
        QTest::newRow("a platform that needs no display")
            << QStringList() << QStringList {QStringLiteral("QT_QPA_PLATFORM=offscreen")} << QStringList() << QString();
        // QT_QPA_PLATFORM may list platforms separated by ';', each with options after ':'; a
        // later one answering is enough, here xcb with its option.
        QTest::newRow("the second of a list answers")
            << QStringList() << QStringList {QStringLiteral("QT_QPA_PLATFORM=wayland;xcb:nomitshm")} << xcb
            << QString();
        // Qt's -platform argument overrides the variable, so xcb must answer even though offscreen
        // is named.
        QTest::newRow("Qt's option wins over the variable")
            << QStringList {QStringLiteral("-platform"), QStringLiteral("xcb")}
            << QStringList {QStringLiteral("QT_QPA_PLATFORM=offscreen")} << QStringList() << noWindow;
        // --print-all prints without a display only when no platform is named; naming xcb makes
        // its silence an error.
        QTest::newRow("--print-all, X named and silent")
            << QStringList {QStringLiteral("--print-all"), QStringLiteral("a.html")}
            << QStringList {QStringLiteral("QT_QPA_PLATFORM=xcb")} << QStringList()
            << QStringLiteral("There is no display for the platform \"xcb\" that QT_QPA_PLATFORM names; --print-all "
                              "prints without one when no platform is named.");
    }

    void missingDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, answering);
        QFETCH(QString, said);
        QProcessEnvironment env;
        for (const QString& variable : environment)
            env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        // --print-all counts here only when no "--" appears anywhere among the arguments.
        const bool printAll
            = arguments.indexOf(QStringLiteral("--print-all")) >= 0 && !arguments.contains(QStringLiteral("--"));
        const std::optional<QString> missing = dv::missingDisplay(QStringList {QStringLiteral("dorvantis")} + arguments,
            env, printAll, [&answering](const QByteArray& platform, const QByteArray&) {
                return answering.contains(QString::fromLatin1(platform)) || platform == "offscreen";
            });
        QCOMPARE(missing.value_or(QString()), said);
    }

    void asksForPrintAll_looksOnlyBeforeTheEndOfOptions()
    {
        // Builds a C-style argc and argv; storage holds the bytes that argv points into for the
        // length of the call.
        auto asks = [](std::initializer_list<const char*> arguments) {
            QList<QByteArray> storage;
            QList<char*> argv;
            for (const char* a : arguments)
                storage << QByteArray(a);
            for (QByteArray& a : storage)
                argv << a.data();
            return dv::asksForPrintAll(int(argv.size()), argv.data());
        };
        // Before any "--" the flag counts wherever it stands, even after an entry.
        QVERIFY(asks({"dorvantis", "a.html", "--print-all"}));
        // After "--" it is an entry, not the flag.
        QVERIFY(!asks({"dorvantis", "--", "--print-all"}));
        QVERIFY(!asks({"dorvantis", "a.html"}));
    }
};

// Runs the tests with a QCoreApplication only, without a GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)

#include "tst_commandline.moc"
