// The browser pane and the print and preview commands of the main window.
#include "mainwindow.h"

#include "destination.h"
#include "dialogs.h"
#include "errordialog.h"
#include "errors.h"
#include "pagelistbox.h"
#include "pagesource.h"
#include "pdfpreview.h"
#include "printinglog.h"
#include "printoutshape.h"
#include "printrun.h"
#include "pagesetup.h"
#include "runcontinuation.h"
#include "runjournal.h"
#include "runreport.h"
#include "runengine.h"
#include "runoutput.h"
#include "services.h"
#include "webenginebrowser.h"
#include "browsingsession.h"

#include <QLayout>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <exception>

// Declares the run logging category; startRun sends the run session's trouble messages to it as
// warnings.
Q_DECLARE_LOGGING_CATEGORY(lcRun)

void MainWindow::connectPrintingHandlers()
{
    using dv::guarded;
    connect(printAllButton_, &QPushButton::clicked, this, guarded([this] { printAll(); }));
    connect(printPreviewButton_, &QPushButton::clicked, this, guarded([this] { previewCurrent(); }));
    // The menu items do what their buttons do, and nothing while the buttons are off.
    connect(printAllAction_, &QAction::triggered, this, guarded([this] {
        if (printAllButton_->isEnabled())
            printAllButton_->click();
    }));
    connect(printPreviewAction_, &QAction::triggered, this, guarded([this] {
        if (printPreviewButton_->isEnabled())
            printPreviewButton_->click();
    }));
    // %v and %m are the bar's value and maximum; showRunProgress sets them to the entry's index
    // plus one and the list's count, so the first of five entries reads "Page 1 of 5".
    runProgress_->setFormat(QStringLiteral("Page %v of %m"));
    runProgress_->setTextVisible(true);
    // Bounds how long a preview waits for page 0 to load: previewCurrent starts it only when
    // loadTimeoutMs is not negative, and previewLoaded and endPreview stop it.
    previewLoadBound_ = new QTimer(this);
    previewLoadBound_->setObjectName(QStringLiteral("previewLoadBound"));
    previewLoadBound_->setSingleShot(true);
    connect(previewLoadBound_, &QTimer::timeout, this, guarded([this] {
        // Given up: what the page shows so far is previewed.
        pageSource_->stopLoading(0);
        // The entry counts as failed, raising navigateErrorCount_ and revealing the error log,
        // even though the preview still goes on.
        logNavigateError(previewEntry_);
        previewLoaded();
    }));
}

void MainWindow::createPageSource()
{
    // A factory in parts_ replaces the web browser; without a session the browser gets a null
    // profile.
    pageSource_ = parts_.pageSourceFactory ? parts_.pageSourceFactory(browserTab_)
                                           : std::make_unique<dv::WebEngineBrowser>(browserTab_, &services_.registry,
                                               parts_.session ? parts_.session->profile() : nullptr);
    QWidget* view = pageSource_->widget();
    view->setParent(browserTab_);
    browserTab_->layout()->addWidget(view);
    // Outside a run (a double-click, a preview) the window counts what fails itself.
    connect(pageSource_.get(), &dv::PageSource::navigateError, this, [this](int, const QString& url) {
        // While a run's engine is running, failures are left to the engine's entryFailed signal,
        // connected in startRun.
        if (!run_ || !run_->engine().running())
            dv::guarded([this, &url] { logNavigateError(url); })();
    });
}

void MainWindow::logNavigateError(const QString& url)
{
    logEntryError(dv::errorLogLine(dv::EntryFailure::NavigateError, url));
}

void MainWindow::logEntryError(const QString& line)
{
    // Every logged line counts, not only navigation failures; onRunFinished chooses the warning
    // box when this is non-zero, and startRun resets it.
    ++navigateErrorCount_;
    const int logTab = listTabs_->indexOf(errorLogTab_);
    // The error log tab stays hidden until the first error line arrives.
    if (!listTabs_->isTabVisible(logTab)) {
        // Showing a tab may make it current when it is the only visible one; the
        // user stays where they are.
        QWidget* current = listTabs_->currentWidget();
        listTabs_->setTabVisible(logTab, true);
        listTabs_->setCurrentWidget(current);
    }
    errorLog_->appendPlainText(dv::shownEntryLine(line));
}

void MainWindow::endDelayNow()
{
    if (run_)
        run_->engine().endDelayNow();
}

bool MainWindow::deferCloseWhileBusy()
{
    // A close while a run or preview is going on is put off: the caller gets true, and
    // finishDeferredClose closes once the command ends.
    if (!commandRunning_)
        return false;
    closeAfterCommand_ = true;
    return true;
}

void MainWindow::finishDeferredClose()
{
    if (!closeAfterCommand_)
        return;
    closeAfterCommand_ = false;
    close();
}

QString MainWindow::pageEntry(qint64 index) const
{
    // The list may have been shortened during a wait.
    if (index < 0 || index >= pageList_->count())
        throw dv::AppError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // After the bounds check the index fits in an int, so the cast keeps its value.
    return pageList_->entryAt(static_cast<int>(index));
}

void MainWindow::showRunProgress(qint64 index)
{
    // The range is set for each entry because the list can grow or shrink during a run.
    runProgress_->setRange(0, pageList_->count());
    runProgress_->setValue(static_cast<int>(index + 1));
    runProgress_->show();
}

void MainWindow::printAll()
{
    startRun(std::nullopt);
}

void MainWindow::startRun(const std::optional<dv::RunContinuation>& continuation)
{
    // One command at a time: a run or preview already under way turns this into a beep.
    if (commandRunning_) {
        services_.dialogs.beep();
        return;
    }
    commandRunning_ = true;
    navigateErrorCount_ = 0;
    // The previous run's session is dropped before a new one is built; keepRunReport has already
    // copied its report.
    run_.reset();
    dv::RunSession::Plan plan;
    // A continued run keeps its own destination; a new one uses the destination chosen in the
    // window.
    plan.shape.destination = continuation ? continuation->shape.destination : destination_.chosen;
    plan.shape.pageSetup = dv::loadPageSetup(services_.registry, dv::PageSetup {});
    // Read from the spin box's text now for the journal's shape; plan.delaySeconds below re-reads
    // it whenever the engine calls it, so a change during the run applies.
    plan.shape.delaySeconds = dv::delaySecondsFromText(delaySpin_->cleanText());
    // Loading ahead switched off in the settings store holds whatever the field says.
    plan.shape.pagesAtOnce = dv::overlapEnabled(services_.registry) ? pagesAtOnceSpin_->value() : 1;
    // Worked out before the journal settings, which record these options through withPrintout; the
    // empty PageSetupChanges there adds no page_setup_changes field.
    runPrinterOptions_ = printerOptionsForRun(plan.shape.destination, continuation);
    useRunPageSetup(continuation);
    plan.journalSettings = dv::withPrintout(journalSettings(plan.shape), runPrinterOptions_, {});
    // Callbacks on the live list rather than a copy: the engine sees entries added or removed
    // during the run, and pageEntry throws for a position that no longer exists.
    plan.entries = { [this] { return qint64(pageList_->count()); }, [this](qint64 position) { return pageEntry(position); } };
    plan.entriesAtStart = pageList_->entries();
    plan.delaySeconds = [this] { return dv::delaySecondsFromText(delaySpin_->cleanText()); };
    plan.loadTimeoutMs = parts_.loadTimeoutMs;
    plan.continuation = continuation;
    auto output = parts_.outputFactory ? parts_.outputFactory(plan.shape.destination)
                                       : dv::makeRunOutput(plan.shape.destination, runPrinterOptions_);
    run_ = std::make_unique<dv::RunSession>(*pageSource_, std::move(output), std::move(plan),
        [](const QString& trouble) { qCWarning(lcRun) << trouble; }, this);
    // The entries that failed before the stop are part of how the run went.
    for (const QString& line : run_->record().earlierErrorLines())
        logEntryError(line);
    dv::RunEngine& engine = run_->engine();
    using dv::guarded;
    connect(&engine, &dv::RunEngine::entryStarted, this, [this](qint64 position, const QString& address) {
        showRunProgress(position);
        setStatusText(QStringLiteral("Navigating: ") + address);
    });
    connect(&engine, &dv::RunEngine::entryFailed, this,
        [this](qint64, dv::EntryFailure kind, const QString& subject) { onEntryFailed(kind, subject); });
    connect(&engine, &dv::RunEngine::entryPrinting, this, [this](qint64, const QString& address) {
        // Kept because entryDone carries no address, yet its status line names the entry.
        printingEntry_ = address;
        setStatusText(QStringLiteral("Printing: ") + address);
    });
    connect(&engine, &dv::RunEngine::entryDone, this,
        [this](qint64, const dv::EntryResult&) { setStatusText(QStringLiteral("Completed: ") + printingEntry_); });
    connect(run_.get(), &dv::RunSession::finished, this,
        [this](const dv::RunSummary& summary) { guarded([this, &summary] { onRunFinished(summary); })(); });
    run_->start();
}

void MainWindow::onEntryFailed(dv::EntryFailure kind, const QString& subject)
{
    logEntryError(dv::errorLogLine(kind, subject));
}

void MainWindow::onRunFinished(const dv::RunSummary& summary)
{
    // The report is kept and commandRunning_ cleared before any message box appears.
    keepRunReport(summary);
    endCommand();
    if (summary.error) {
        dv::showDefaultError(summary.error);
        finishDeferredClose();
        return;
    }
    setStatusText(QStringLiteral("Completed!"));
    services_.dialogs.beep();
    if (navigateErrorCount_ != 0)
        services_.dialogs.messageBox(this, QStringLiteral("Completed with errors!\rPlease check Error Log."),
            QStringLiteral("COMPLETE"), dv::MB_ICONWARNING);
    else
        services_.dialogs.messageBox(
            this, QStringLiteral("Successfully completed."), QStringLiteral("COMPLETE"), dv::MB_ICONINFORMATION);
    // A close asked for during the run happens only now, after the outcome has been shown.
    finishDeferredClose();
}

void MainWindow::endCommand()
{
    commandRunning_ = false;
    runProgress_->hide();
}

void MainWindow::previewCurrent()
{
    if (commandRunning_) {
        services_.dialogs.beep();
        return;
    }
    if (pageList_->count() == 0) {
        services_.dialogs.beep();
        return;
    }
    // The caret entry; a list nobody has clicked yet has its caret on the first one.
    const qint64 index = std::max(pageList_->currentRow(), 0);
    previewEntry_ = pageEntry(index);
    // Marks the preview as the running command, so runs, other previews and closes wait until
    // endPreview.
    commandRunning_ = true;
    // Kept in previewConnections_ so previewLoaded and endPreview can cut it; loads of other pages
    // are ignored.
    previewConnections_ << connect(pageSource_.get(), &dv::PageSource::loaded, this, [this](int page) {
        if (page == 0)
            dv::guarded([this] { previewLoaded(); })();
    });
    try {
        // A preview asks the printer for its set-up afresh, as a run does.
        pageSource_->setPageCount(pageSource_->pageCount());
        pageSource_->load(0, previewEntry_);
        pageSource_->show(0);
        // A negative loadTimeoutMs leaves the preview waiting for the load with no bound.
        if (parts_.loadTimeoutMs >= 0)
            previewLoadBound_->start(dv::nextTimerLegMs(parts_.loadTimeoutMs));
    } catch (...) {
        // Any failure to start loading ends the preview at once, clearing the running command and
        // showing the error.
        endPreview(std::current_exception());
    }
}

void MainWindow::previewLoaded()
{
    // Reached from the loaded signal or from the timeout; the timer stops either way.
    previewLoadBound_->stop();
    // The loaded connection goes first, so a late load of page 0 cannot start a second render.
    for (const auto& connection : std::as_const(previewConnections_))
        disconnect(connection);
    previewConnections_.clear();
    previewConnections_ << connect(pageSource_.get(), &dv::PageSource::rendered, this,
        [this](int page, const dv::RenderedPage& printed) {
            if (page == 0)
                previewRendered(printed);
        });
    previewConnections_ << connect(pageSource_.get(), &dv::PageSource::renderFailed, this,
        [this](int page, const QString& message, bool wholeRun) {
            if (page != 0)
                return;
            endPreview(wholeRun ? std::make_exception_ptr(dv::AppError(message))
                                : std::make_exception_ptr(dv::PagePrintError(message)));
        });
    pageSource_->render(0);
}

void MainWindow::previewRendered(const dv::RenderedPage& page)
{
    // The failure is held rather than thrown so endPreview runs in every case and the command
    // ends.
    std::exception_ptr failure;
    try {
        // Exactly what Print All would send; printing from the preview sends it to the
        // default printer as is.
        const auto print = [&page] { dv::makeRunOutput({})->deliver({ page.address, page.title, page.pdf }); };
        if (parts_.previewer)
            parts_.previewer(page, print);
        else
            dv::previewPdf(page.pdf, page.address, this, print);
    } catch (...) {
        failure = std::current_exception();
    }
    endPreview(failure);
}

// The one way out of a preview, for success, render failures and start errors alike.
void MainWindow::endPreview(std::exception_ptr failure)
{
    previewLoadBound_->stop();
    for (const auto& connection : std::as_const(previewConnections_))
        disconnect(connection);
    previewConnections_.clear();
    endCommand();
    if (failure)
        dv::showDefaultError(failure);
    finishDeferredClose();
}
