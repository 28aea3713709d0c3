#pragma once

#include "runcontinuation.h"
#include "runengine.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace dv
{

class PageSource;
class RunJournal;
class RunOutput;
class RunRecord;

/// One print run put together the one way for every front end: the output it hands
/// pages to, the journal that lets a stopped run go on, the engine, and the record
/// its report is made from. The front ends only show what the engine tells.
class RunSession : public QObject
{
    Q_OBJECT

public:
    struct Plan {
        RunShape shape;
        /// The entries, read afresh at each step, and the list as the run starts.
        RunEntries entries;
        QStringList entriesAtStart;
        /// The delay, read as each load ends; the shape's when not given.
        std::function<qint64()> delaySeconds;
        /// How long a load may take before it is given up; below 0, forever.
        qint64 loadTimeoutMs = 60000;
        /// A stopped run this one continues.
        std::optional<RunContinuation> continuation;
        /// What the journal keeps of the run's settings; the shape's when empty.
        QJsonObject journalSettings;
    };

    /// journalTrouble is told why the run goes on without a journal: the run is
    /// worth more than its journal.
    RunSession(PageSource& pages, std::unique_ptr<RunOutput> output, Plan plan,
        const std::function<void(const QString&)>& journalTrouble, QObject* parent = nullptr);
    ~RunSession() override;

    RunEngine& engine() { return *engine_; }
    const RunRecord& record() const { return *record_; }
    /// Whether the run keeps a journal, so that it can be continued if it stops.
    bool journaled() const { return bool(journal_); }

    void start() { engine_->start(); }
    void stop() { engine_->stop(); }

    /// Whether a run that ended so keeps its journal: one that did not complete
    /// (an error or a stop ended it) is to be continued.
    static bool keepsJournal(const RunSummary& summary);

signals:
    /// The run ended; its journal is gone unless it is to be continued.
    void finished(const dv::RunSummary& summary);

private:
    std::unique_ptr<RunOutput> output_;
    std::unique_ptr<RunJournal> journal_;
    std::unique_ptr<RunEngine> engine_;
    std::unique_ptr<RunRecord> record_;
};

} // namespace dv
