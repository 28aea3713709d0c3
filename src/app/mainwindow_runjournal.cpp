// The journal a print run keeps, the question to continue a stopped run, and the
// run report of the main window.
#include "mainwindow.h"

#include "browsingsession.h"
#include "sessionoptions.h"

#include "dialogs.h"
#include "errordialog.h"
#include "errors.h"
#include "pagelistbox.h"
#include "printoutshape.h"
#include "runengine.h"
#include "runjournal.h"
#include "runreport.h"
#include "services.h"

#include <QAction>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSpinBox>

Q_DECLARE_LOGGING_CATEGORY(lcRun)

void MainWindow::connectRunReportHandlers()
{
    using dv::guarded;
    connect(saveRunReportButton_, &QPushButton::clicked, this, guarded([this] { saveRunReport(); }));
    connect(saveRunReportAction_, &QAction::triggered, this, guarded([this] { saveRunReport(); }));
}

void MainWindow::keepRunReport(const dv::RunSummary& summary)
{
    useRunPageSetup(std::nullopt);
    lastRunReport_ = run_->record().reportLines(summary);
    saveRunReportButton_->setEnabled(true);
    saveRunReportAction_->setEnabled(true);
}

void MainWindow::saveRunReport()
{
    if (lastRunReport_.isEmpty())
        return;
    const QString path = services_.dialogs.getSaveFileName(
        this, QStringLiteral("Run Report (*.jsonl)|*.jsonl"), QStringLiteral("jsonl"));
    if (path.isEmpty())
        return;
    dv::writeRunReport(path, lastRunReport_);
}

void MainWindow::offerToContinueStoppedRun()
{
    if (parts_.unattended || commandRunning_)
        return;
    std::optional<dv::JournalContents> stopped;
    try {
        stopped = dv::newestStoppedRun(dv::journalFolder(), true);
    } catch (const std::exception& e) {
        qCWarning(lcRun) << dv::errorMessage(e);
        return;
    }
    if (!stopped)
        return;
    // Asked once: a no, or a run that cannot go on, is not asked about again here;
    // the command line can still continue it.
    const auto notAgain = [&stopped] {
        try {
            dv::RunJournal::reopen(stopped->path)->recordDeclined();
        } catch (const std::exception& e) {
            qCWarning(lcRun) << dv::errorMessage(e);
        }
    };
    if (!services_.dialogs.askYesNo(this, dv::continueQuestion(*stopped))) {
        notAgain();
        return;
    }
    dv::RunContinuation plan;
    try {
        // A script's cookies and headers are not in the journal: such a run goes on from the command line.
        dv::SessionRequest windowSession;
        windowSession.offTheRecord = parts_.session && parts_.session->kind() == dv::BrowsingSession::Kind::Private;
        dv::checkSessionForResume(stopped->settings, windowSession);
        plan = dv::planContinuation(*stopped, pageSetupOfStoppedRun(*stopped));
    } catch (const dv::AppError& e) {
        notAgain();
        services_.dialogs.messageBox(this, e.message(), windowTitle(), dv::MB_ICONWARNING);
        return;
    }
    pageList_->clear();
    pageList_->appendMany(plan.journal.entries);
    setDelaySeconds(plan.shape.delaySeconds);
    pagesAtOnceSpin_->setValue(plan.shape.pagesAtOnce);
    setPrintDestination(plan.shape.destination);
    startRun(plan);
}
