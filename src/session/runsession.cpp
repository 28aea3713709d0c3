/*
 * Builds one print run from a Plan: the output, the journal, the engine and the record, wired so
 * that the journal is removed when a run completes and kept when an error or a stop ends it.
 */
#include "runsession.h"

#include "errors.h"
#include "runjournal.h"
#include "runoutput.h"
#include "runreport.h"

namespace dv
{

RunSession::RunSession(PageSource& pages, std::unique_ptr<RunOutput> output, Plan plan,
    const std::function<void(const QString&)>& journalTrouble, QObject* parent)
    : QObject(parent)
    , output_(std::move(output))
{
    RunSettings settings;
    // Without a delay function, the shape's delay, copied now, is used for every load.
    settings.delaySeconds = plan.delaySeconds ? plan.delaySeconds
                                              : [delay = plan.shape.delaySeconds] { return delay; };
    settings.pagesAtOnce = plan.shape.pagesAtOnce;
    settings.loadTimeoutMs = plan.loadTimeoutMs;
    const std::optional<RunContinuation>& continuation = plan.continuation;
    if (continuation) {
        settings.firstPosition = continuation->firstPosition;
        // A continued run starts at the first entry not done, in the engine and the output alike.
        output_->continueFrom(continuation->firstPosition);
    }
    try {
        journal_ = continuation ? RunJournal::reopen(continuation->journal.path)
                                : RunJournal::create(journalFolder(), plan.entriesAtStart,
                                    plan.journalSettings.isEmpty() ? journalSettings(plan.shape) : plan.journalSettings);
    } catch (const std::exception& e) {
        // A journal that cannot be opened or created leaves journal_ null; the record then gets no
        // journal and the run still goes on.
        journalTrouble(errorMessage(e));
    }
    engine_ = std::make_unique<RunEngine>(pages, *output_, std::move(plan.entries), std::move(settings), this);
    record_ = std::make_unique<RunRecord>(*engine_, plan.entriesAtStart, journal_.get(),
        continuation ? continuation->journal.done : QList<QJsonObject> {});
    connect(engine_.get(), &RunEngine::finished, this, [this](const RunSummary& summary) {
        if (journal_ && !keepsJournal(summary))
            journal_->remove();
        emit finished(summary);
    });
}

RunSession::~RunSession()
{
    // The engine and record use the output and the journal.
    record_.reset();
    engine_.reset();
}

bool RunSession::keepsJournal(const RunSummary& summary)
{
    return summary.error || summary.stopped;
}

} // namespace dv
