#pragma once

#include "runengine.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace dv {

class RunJournal;

/// One entry of a run report (and of the run's journal): type "entry", position
/// (1-based), address, final_url, title, outcome ("printed", "navigate-error",
/// "print-error" or "skipped"), message (its Error Log lines, one per line),
/// http_status (when known), sheets, bytes, load_ms, render_ms, destination; and
/// signInPage true for a page that ended on a sign-in form.
QJsonObject entryRecord(qint64 position, const EntryResult& result, const QStringList& errorLines);
/// An entry the run did not take (it was stopped or ended early first).
QJsonObject skippedRecord(qint64 position, const QString& address);
/// The report's last line: type "summary", the counts of each outcome, wall_ms and
/// pages_per_second of this run (entries it took, per second).
QJsonObject summaryRecord(const QList<QJsonObject>& entries, qint64 takenThisRun, qint64 wallMs);
/// The record as one line of JSON Lines.
QByteArray reportLine(const QJsonObject& record);

/// What a run did, entry by entry: each finished entry goes into the journal (when
/// the run keeps one) as it ends, and the whole makes the run report.
class RunRecord : public QObject {
    Q_OBJECT

public:
    /// entries: the list as the run started; earlier: records of the entries a run
    /// before this one finished (a run continued after a stop).
    RunRecord(RunEngine& run, QStringList entries, RunJournal* journal, QList<QJsonObject> earlier = {},
        QObject* parent = nullptr);

    /// Every entry's record in list order (skipped for those not taken), then the
    /// summary.
    QList<QJsonObject> reportLines(const RunSummary& summary) const;
    /// The Error Log lines of entries finished before this run.
    QStringList earlierErrorLines() const { return earlierErrorLines_; }
    /// Whether writing the journal failed; the run goes on without it.
    QString journalError() const { return journalError_; }

private:
    void onEntryDone(qint64 position, const EntryResult& result);

    QStringList entries_;
    RunJournal* journal_;
    QMap<qint64, QJsonObject> records_;
    QMap<qint64, QStringList> errorLines_;
    QStringList earlierErrorLines_;
    qint64 takenThisRun_ = 0;
    QString journalError_;
};

/// Writes the report's lines to path, or to standard output for "-". Raises
/// dv::AppError when the file cannot be written.
void writeRunReport(const QString& path, const QList<QJsonObject>& lines);

} // namespace dv
