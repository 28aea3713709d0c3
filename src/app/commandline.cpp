/*
 * Declares the program's options, turns arguments into a CommandLineRequest and answers --help and
 * --version before any window exists. addProgramOptions is the one list of options, shared by
 * parseCommandLine and answerWithoutWindow, so the early answer and the full parse accept the same
 * arguments. parseCommandLine checks options in a fixed order and stops at the first refusal,
 * handing back its message. Entries from a list file are read only later, by requestedEntries,
 * after parsing has succeeded. asksForPrintAll looks at the raw arguments alone, so it can run
 * before any parser or application object.
 */
#include "commandline.h"

#include "errors.h"
#include "listfile.h"
#include "runengine.h"
#include "runoptions.h"
#include "versioninfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace dv {

namespace {

// An hour: a page that is not ready by then will not be.
constexpr int MaxWaitBoundSeconds = 3600;

} // namespace

// Options are added in the order --help shows them. The printout and session options added at the
// end are read back in parseCommandLine by readPrintoutOptions and readSessionOptions.
void addProgramOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Prints many web pages in one run."));
    // Not addHelpOption(): its --help-all would list Qt's options of an application
    // object that this early answer does not have.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays help on commandline options.")));
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("list"),
                                        QStringLiteral("Loads <file>, a list file (one page per line), into the list."),
                                        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("print-all"),
        QStringLiteral("Prints every entry with no window needing a person, then exits: 0 when every entry printed, "
                       "1 when some failed, 2 for a usage error or a failure that ended the run. Progress goes to "
                       "standard error; no display is needed.")));
    parser.addOption(QCommandLineOption(QStringLiteral("delay"),
                                        QStringLiteral("Waits <seconds> after each page load (default 2)."),
                                        QStringLiteral("seconds")));
    parser.addOption(QCommandLineOption(QStringLiteral("jobs"),
                                        QStringLiteral("Loads up to <n> pages side by side, 1 to 16 (default 2, or "
                                                       "the window's choice); pages still print in list order."),
                                        QStringLiteral("n")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("resume"),
        QStringLiteral("Continues the newest print run that stopped before its end (a crash, a signal, a "
                       "destination that failed), from its first entry not done, to the same destination, with "
                       "the same printer options and page setup.")));
    parser.addOption(QCommandLineOption(QStringLiteral("report"),
                                        QStringLiteral("Writes the run report, one JSON object per entry and a "
                                                       "summary, to <file> (- for standard output)."),
                                        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                        QStringLiteral("Prints to <printer> instead of the default printer."),
                                        QStringLiteral("printer")));
    parser.addOption(QCommandLineOption(QStringLiteral("pdf-dir"),
                                        QStringLiteral("Writes one PDF file per entry into <dir> instead of "
                                                       "printing."),
                                        QStringLiteral("dir")));
    parser.addOption(QCommandLineOption(QStringLiteral("pdf"),
                                        QStringLiteral("Writes the printed entries into the one PDF file <file>, a "
                                                       "bookmark each, instead of printing."),
                                        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("wait-for"),
        QStringLiteral("After each page's delay, waits until the page has an element that <selector> (CSS) matches, "
                       "within the wait's bound, before printing it."),
        QStringLiteral("selector")));
    parser.addOption(QCommandLineOption(QStringLiteral("wait-bound"),
        QStringLiteral("Waits at most <seconds> after each page's delay for the page to be ready: its network quiet, "
                       "its pictures and fonts in (default 10; 0 prints each page as it stands after the delay)."),
        QStringLiteral("seconds")));
    addPrintoutOptions(parser);
    addSessionOptions(parser);
    parser.addPositionalArgument(QStringLiteral("FILE_OR_URL"),
                                 QStringLiteral("Local HTML files and web addresses to add to the list."),
                                 QStringLiteral("[FILE_OR_URL...]"));
}

// Gives the request, or nullopt with the message written to *error when error is not null. Only
// the first failing check is reported, so an argument list with two mistakes names only the
// earlier one in this order.
std::optional<CommandLineRequest> parseCommandLine(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    addProgramOptions(parser);
    // Every refusal goes through here, so a caller passing no error pointer still gets nullopt.
    auto fail = [error](const QString& message) -> std::optional<CommandLineRequest> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());

    CommandLineRequest request;
    request.entries = parser.positionalArguments();
    request.listFile = parser.value(QStringLiteral("list"));
    request.printAll = parser.isSet(QStringLiteral("print-all"));

    // The three destinations exclude one another. For example, "--to lp1 --pdf out.pdf" sets a
    // printer destination on the first pass, and the pass for "pdf" then finds request.destination
    // already set and fails.
    const std::pair<const char*, PrintDestination::Kind> destinations[] = {
        {"to", PrintDestination::Kind::Printer},
        {"pdf-dir", PrintDestination::Kind::PdfFolder},
        {"pdf", PrintDestination::Kind::PdfFile},
    };
    for (const auto& [name, kind] : destinations) {
        const QString option = QString::fromLatin1(name);
        if (!parser.isSet(option))
            continue;
        QString target = parser.value(option);
        // Folder and file targets become absolute, so a later change of working directory cannot
        // move them. Printer names stay as given. An empty target is left empty so that the next
        // check refuses it.
        if (kind != PrintDestination::Kind::Printer && !target.isEmpty())
            target = QFileInfo(target).absoluteFilePath();
        if (target.isEmpty())
            return fail(QStringLiteral("--%1 needs a value that is not empty.").arg(option));
        if (request.destination)
            return fail(QStringLiteral("Only one of --to, --pdf-dir and --pdf may be given."));
        request.destination = PrintDestination{kind, target};
    }
    if (parser.isSet(QStringLiteral("delay"))) {
        bool ok = false;
        // Read as a 64-bit number so that values past the int range parse and are then refused by
        // the range check. "2.5", "-1" and "1e3" all fail.
        const qint64 seconds = parser.value(QStringLiteral("delay")).toLongLong(&ok);
        if (!ok || seconds < 0 || seconds > 999999999)
            return fail(QStringLiteral("--delay takes whole seconds from 0 to 999999999, not \"%1\".")
                            .arg(parser.value(QStringLiteral("delay"))));
        request.delaySeconds = seconds;
    }
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        const int pages = parser.value(QStringLiteral("jobs")).toInt(&ok);
        // The same bound that the benchmark clamps --jobs to; here a value outside it is refused
        // instead of clamped.
        if (!ok || pages < 1 || pages > MaxPagesAtOnce)
            return fail(QStringLiteral("--jobs takes a whole number of pages from 1 to %1, not \"%2\".")
                            .arg(MaxPagesAtOnce)
                            .arg(parser.value(QStringLiteral("jobs"))));
        request.pagesAtOnce = pages;
    }
    if (parser.isSet(QStringLiteral("wait-for"))) {
        // Trimmed first, so a selector of only spaces counts as empty and is refused.
        request.readiness.selector = parser.value(QStringLiteral("wait-for")).trimmed();
        if (request.readiness.selector.isEmpty())
            return fail(QStringLiteral("--wait-for needs a CSS selector that is not empty."));
    }
    if (parser.isSet(QStringLiteral("wait-bound"))) {
        bool ok = false;
        const int seconds = parser.value(QStringLiteral("wait-bound")).toInt(&ok);
        if (!ok || seconds < 0 || seconds > MaxWaitBoundSeconds)
            return fail(QStringLiteral("--wait-bound takes whole seconds from 0 to %1, not \"%2\".")
                            .arg(MaxWaitBoundSeconds)
                            .arg(parser.value(QStringLiteral("wait-bound"))));
        // At most 3600 × 1000 = 3,600,000 ms, which fits an int. A bound of 0 makes each page
        // print as it stands after its delay.
        request.readiness.boundMs = seconds * 1000;
    }
    request.resume = parser.isSet(QStringLiteral("resume"));
    if (parser.isSet(QStringLiteral("report"))) {
        request.reportPath = parser.value(QStringLiteral("report"));
        if (request.reportPath.isEmpty())
            return fail(QStringLiteral("--report needs a value that is not empty."));
        // "-" stays as written, marking standard output; any other path becomes absolute.
        if (request.reportPath != QLatin1String("-"))
            request.reportPath = QFileInfo(request.reportPath).absoluteFilePath();
    }
    // Both options only make sense for a run with no window, so each is refused without
    // --print-all. --resume is checked first, so its message wins when both are given.
    for (const auto& [option, given] : {std::pair {"resume", request.resume}, {"report", !request.reportPath.isEmpty()}})
        if (given && !request.printAll)
            return fail(QStringLiteral("--%1 needs --print-all.").arg(QLatin1String(option)));
    // Printer options are read into the request first, and only then is the whole request checked
    // for options that clash with one another.
    if (const QString wrong = readPrintoutOptions(parser, &request.printerOptions, &request.pageSetupChanges);
        !wrong.isEmpty())
        return fail(wrong);
    if (const QString wrong = printoutOptionsConflict(request); !wrong.isEmpty())
        return fail(wrong);
    // The session options are read knowing whether the run has no window, since they may differ
    // for it.
    if (const QString sessionError = readSessionOptions(parser, request.printAll, request.session); !sessionError.isEmpty())
        return fail(sessionError);
    // A run with no window needs something to print. --resume alone suffices because the stopped
    // run supplies its own entries.
    if (request.printAll && request.listFile.isEmpty() && request.entries.isEmpty() && !request.resume)
        return fail(QStringLiteral("--print-all needs --list FILE, at least one FILE_OR_URL, or --resume."));
    return request;
}

// The list file's entries come first, then the ones given on the command line, in their given
// order. The list file is opened only here, so a file that cannot be read fails after parsing has
// succeeded, not inside parseCommandLine.
QStringList requestedEntries(const CommandLineRequest& request)
{
    QStringList entries;
    if (!request.listFile.isEmpty())
        entries = loadListFile(request.listFile);
    return entries + request.entries;
}

QString usageHint()
{
    return QStringLiteral("Usage: dorvantis [options] [FILE_OR_URL...]\n"
                          "Try 'dorvantis --help' for more information.\n");
}

// Looks only for the exact argument, before any parser exists. Stopping at "--" means an entry
// literally named --print-all after it does not count.
bool asksForPrintAll(int argc, char* argv[])
{
    // Options end at "--"; what follows is entries.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "--print-all")
            return true;
    }
    return false;
}

QString versionText(const QString& executablePath)
{
    ExeVersionData data;
    readExeVersionData(executablePath, data);
    return data.ProductName + QLatin1Char(' ') + formatVersion(readFileVersion(executablePath)) + QLatin1Char('\n')
        + data.LegalCopyright + QLatin1Char('\n');
}

// Gives nullopt, and the program carries on, when the arguments do not parse or ask for neither
// help nor version. Parse errors are left for parseCommandLine to report. Otherwise gives the exit
// code: 0 after printing, 2 when reading the text failed.
std::optional<int> answerWithoutWindow(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    addProgramOptions(parser);
    if (!parser.parse(arguments) || !(parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))))
        return std::nullopt;

    // Enough of an application for the program's own path and name; no display.
    QCoreApplication app(argc, argv);
    QString text;
    try {
        // When both are given, help wins over version.
        text = parser.isSet(QStringLiteral("help")) ? parser.helpText()
                                                    : versionText(QCoreApplication::applicationFilePath());
    } catch (const std::exception& e) {
        // The message goes to standard error, prefixed with the program's name as it was invoked.
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(errorMessage(e)));
        return 2;
    }
    std::fputs(qPrintable(text), stdout);
    return 0;
}

} // namespace dv
