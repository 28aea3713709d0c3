#include "commandlinerun.h"

#include "dialogs.h"
#include "errordialog.h"
#include "errors.h"
#include "destination.h"
#include "pagesource.h"
#include "printrun.h"
#include "runengine.h"
#include "runoutput.h"
#include "webenginebrowser.h"
#include "pagesetup.h"
#include "registry.h"
#include "runcontinuation.h"
#include "printoutshape.h"
#include "runjournal.h"
#include "runreport.h"
#include "runsession.h"
#include "browsingsession.h"
#include "sessionoptions.h"
#include "stopsignals.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace dv {

namespace {

// How long a stop waits for the page being printed before it gives it up.
constexpr int StopBoundMs = 8000;

void writeLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

/// Dialogs of a run nobody watches: a message becomes lines on standard error, a
/// question is answered "no" and a file dialog is cancelled.
class ConsoleDialogs : public Dialogs {
public:
    void messageBox(QWidget*, const QString& text, const QString&, int flags) override
    {
        if (flags == MB_ICONERROR) {
            errorShown = true;
            write(QStringLiteral("dorvantis: ") + withLineBreaks(text));
        } else {
            write(withLineBreaks(text));
        }
    }
    bool askYesNo(QWidget*, const QString& text) override
    {
        write(withLineBreaks(text) + QStringLiteral(" No."));
        return false;
    }
    void beep() override { }
    QStringList getOpenFileNames(QWidget*, const QString&) override { return {}; }
    QString getOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString getSaveFileName(QWidget*, const QString&, const QString&) override { return {}; }

    /// An error box was due: something ended what was under way.
    bool errorShown = false;
    std::function<void(const QString&)> write = writeLine;
};

// Qt's and the engine's remarks about the missing display and graphics would bury
// the progress lines. The program's own warnings stay, since they give a failed
// page's cause, but not its error log, which repeats the error line.
void keepOwnWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    const bool own = category.startsWith(QLatin1String("dorvantis.")) && category != QLatin1String("dorvantis.errors");
    if (type == QtCriticalMsg || type == QtFatalMsg || (own && type == QtWarningMsg))
        writeLine(qFormatLogMessage(type, context, message));
}

/// Writes the lines a run from the command line shows: each entry as it starts and
/// how it ended; keeps the Error Log's lines for after the closing message.
class ConsoleRunView {
public:
    ConsoleRunView(RunEngine& run, const std::function<qint64()>& count, const std::function<void(const QString&)>& write)
    {
        auto line = [count](qint64 position, const QString& text) {
            return QStringLiteral("Page %1 of %2: %3").arg(position + 1).arg(count()).arg(text);
        };
        QObject::connect(&run, &RunEngine::entryStarted, &run, [line, write](qint64 position, const QString& address) {
            write(line(position, shownEntry(address)));
        });
        QObject::connect(&run, &RunEngine::entryFailed, &run,
            [this](qint64, EntryFailure kind, const QString& subject) { errorLog << shownEntryLine(errorLogLine(kind, subject)); });
        QObject::connect(&run, &RunEngine::entryDone, &run, [line, write](qint64 position, const EntryResult& result) {
            using Outcome = EntryResult::Outcome;
            write(line(position,
                result.outcome == Outcome::Printed && result.signInPage ? QStringLiteral("printed (a sign-in page)")
                    : result.outcome == Outcome::Printed         ? QStringLiteral("printed")
                    : result.outcome == Outcome::PrintError ? QStringLiteral("print error")
                                                            : QStringLiteral("navigate error")));
        });
    }

    QStringList errorLog;
};

} // namespace

int runPrintAll(const CommandLineRequest& request, CommandLineParts parts)
{
    // Logging rules of the caller's own mean someone wants to see it all.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") && !parts.pageSourceFactory)
        qInstallMessageHandler(keepOwnWarnings);
    ConsoleDialogs dialogs;
    installErrorDialogs(&dialogs);
    struct Uninstall {
        ~Uninstall() { installErrorDialogs(nullptr); }
    } uninstall;
    const std::function<void(const QString&)> write = parts.writeLine ? parts.writeLine : writeLine;
    dialogs.write = write;
    // From here on a signal stops the run cleanly, once it runs.
    StopSignals stopSignals;
    const auto usageFailure = [&write](const QString& message) {
        write(QStringLiteral("dorvantis: ") + message);
        return 2;
    };

    QStringList entries;
    try {
        entries = requestedEntries(request);
    } catch (const std::exception& e) {
        return usageFailure(defaultErrorText(errorMessage(e)));
    }
    const bool listGiven = !request.listFile.isEmpty() || !request.entries.isEmpty();
    // A list emptied by mistake must not pass for a run that went well, night after night.
    if ((listGiven || !request.resume)
        && std::all_of(entries.cbegin(), entries.cend(), [](const QString& entry) { return entry.trimmed().isEmpty(); }))
        return usageFailure(QStringLiteral("The list has no pages to print."));
    // A file named relative to the caller's folder is loaded from there.
    for (QString& entry : entries) {
        const QFileInfo file(entry);
        if (!entry.isEmpty() && file.exists())
            entry = file.absoluteFilePath();
    }

    // Cookies and headers are read before anything loads: a bad line is a usage error.
    ScriptSessionInput sessionInput;
    try {
        sessionInput = readScriptSessionInput(request.session);
    } catch (const std::exception& e) {
        return usageFailure(errorMessage(e));
    }

    RegistryStore registry(RegistryStore::defaultPath());
    RunShape shape;
    shape.pageSetup = loadPageSetup(registry, PageSetup {});
    PrinterOptions printerOptions = request.printerOptions;
    PageSetupChanges pageSetupChanges = request.pageSetupChanges;
    std::optional<RunContinuation> continuation;
    if (request.resume) {
        try {
            const std::optional<JournalContents> stopped = newestStoppedRun(journalFolder());
            if (!stopped)
                return usageFailure(QStringLiteral("There is no stopped print run to continue."));
            checkSessionForResume(stopped->settings, request.session);
            // The rest prints with the options the run began with.
            printerOptions = journalPrinterOptions(stopped->settings);
            pageSetupChanges = journalPageSetupChanges(stopped->settings);
            continuation = planContinuation(*stopped, pageSetupChanges.appliedTo(shape.pageSetup),
                listGiven ? std::optional(entries) : std::nullopt, request.destination);
        } catch (const std::exception& e) {
            return usageFailure(errorMessage(e));
        }
        entries = continuation->journal.entries;
        shape = continuation->shape;
        write(QStringLiteral("Continuing the print run stopped after %1 of %2 pages.")
                  .arg(continuation->firstPosition)
                  .arg(entries.size()));
    } else {
        shape.destination = request.destination.value_or(PrintDestination {});
        shape.delaySeconds = DefaultDelaySeconds;
        shape.pagesAtOnce = pagesAtOnce(registry);
        shape.pageSetup = pageSetupChanges.appliedTo(shape.pageSetup);
        // What the printer cannot do is a usage error, before any page loads.
        try {
            requirePrintable(shape.destination, printerOptions, shape.pageSetup);
        } catch (const std::exception& e) {
            return usageFailure(errorMessage(e));
        }
    }
    shape.delaySeconds = request.delaySeconds.value_or(shape.delaySeconds);
    shape.pagesAtOnce = request.pagesAtOnce.value_or(shape.pagesAtOnce);

    // The browsing session must outlive the pages browsing with it.
    std::unique_ptr<BrowsingSession> browsing;
    if (!parts.pageSourceFactory) {
        try {
            browsing = openRunSession(request.session, sessionInput, entries, write);
        } catch (const std::exception& e) {
            return usageFailure(errorMessage(e));
        }
    }
    std::unique_ptr<PageSource> pages;
    if (parts.pageSourceFactory) {
        pages = parts.pageSourceFactory();
    } else {
        auto browser = std::make_unique<WebEngineBrowser>(nullptr, &registry, browsing->profile());
        browser->setPageSetupChanges(pageSetupChanges);
        browser->setReadiness(request.readiness);
        pages = std::move(browser);
    }
    RunSession::Plan plan;
    plan.shape = shape;
    plan.journalSettings = withPrintout(journalSettings(shape), printerOptions, pageSetupChanges);
    plan.journalSettings.insert(QStringLiteral("session"), sessionJournalRecord(request.session));
    plan.entries = RunEntries::fixed(entries);
    plan.entriesAtStart = entries;
    plan.loadTimeoutMs = parts.loadTimeoutMs;
    plan.continuation = continuation;
    RunSession session(*pages,
        parts.outputFactory ? parts.outputFactory(shape.destination) : makeRunOutput(shape.destination, printerOptions),
        std::move(plan), [&write](const QString& trouble) {
            write(QStringLiteral("dorvantis: %1 The run goes on, but cannot be continued if it stops.").arg(trouble));
        });
    RunEngine& run = session.engine();
    ConsoleRunView view(run, [&entries] { return qint64(entries.size()); }, write);
    view.errorLog = session.record().earlierErrorLines();

    const auto writeReport = [&](const RunSummary& summary) {
        if (request.reportPath.isEmpty())
            return true;
        try {
            writeRunReport(request.reportPath, session.record().reportLines(summary));
            return true;
        } catch (const std::exception& e) {
            write(QStringLiteral("dorvantis: ") + errorMessage(e));
            return false;
        }
    };
    QElapsedTimer wall;
    wall.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&stopSignals, &StopSignals::stopAsked, &run, [&](int number) {
        write(QStringLiteral("Stopping (signal %1): the page being printed is finished first.").arg(number));
        session.stop();
        giveUp.start(StopBoundMs);
    });
    // A page whose printing does not end in time is given up; what the run did is
    // kept, and the journal says where to go on.
    QObject::connect(&giveUp, &QTimer::timeout, &run, [&] {
        RunSummary summary;
        summary.stopped = true;
        summary.wallMs = wall.elapsed();
        writeReport(summary);
        write(QStringLiteral("Stopped. The run can be continued with --resume."));
        std::fflush(nullptr);
        ::_exit(128 + stopSignals.received());
    });

    RunSummary summary;
    bool ended = false;
    QObject::connect(&session, &RunSession::finished, &session, [&](const RunSummary& result) {
        summary = result;
        ended = true;
        QCoreApplication::exit(0);
    });
    session.start();
    // The run ends the application's event loop; a quit from elsewhere ends it early.
    while (!ended)
        QCoreApplication::exec();
    giveUp.stop();
    const bool reported = writeReport(summary);
    if (summary.stopped) {
        write(QStringLiteral("Stopped. The run can be continued with --resume."));
        return 128 + stopSignals.received();
    }
    if (summary.error) {
        showDefaultError(summary.error);
        if (session.journaled())
            write(QStringLiteral("The run can be continued with --resume."));
        return 2;
    }
    if (!reported)
        return 2;
    if (view.errorLog.isEmpty()) {
        write(QStringLiteral("Successfully completed."));
        return 0;
    }
    write(withLineBreaks(QStringLiteral("Completed with errors!\rPlease check Error Log.")));
    for (const QString& line : std::as_const(view.errorLog))
        write(line);
    return 1;
}

} // namespace dv
