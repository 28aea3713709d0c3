/*
 * Turns a run's entry results into JSON records: one per entry, skipped records for entries not
 * taken, then a summary with counts and throughput. RunRecord listens to RunEngine: entryFailed
 * gathers an entry's Error Log lines, and entryDone turns them into the entry's record and appends
 * it to the journal. Records from a stopped run seed the map, so a continued run reports the whole
 * list. reportLines puts the report together, and writeRunReport writes it either through
 * QSaveFile or to standard output.
 */
#include "runreport.h"

#include "errors.h"
#include "printrun.h"
#include "runjournal.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cstdio>

Q_DECLARE_LOGGING_CATEGORY(lcRun)

namespace dv {

namespace {

// Printed leaves the switch and falls to the final return.
QString outcomeName(EntryResult::Outcome outcome)
{
    switch (outcome) {
    case EntryResult::Outcome::NavigateError:
        return QStringLiteral("navigate-error");
    case EntryResult::Outcome::PrintError:
        return QStringLiteral("print-error");
    case EntryResult::Outcome::Printed:
        break;
    }
    return QStringLiteral("printed");
}

} // namespace

// position is 0-based here but stored 1-based, so entry 0 is written as "position": 1. http_status
// is null unless it is positive. ready_by and ready_ms appear only when readyBy is set.
QJsonObject entryRecord(qint64 position, const EntryResult& result, const QStringList& errorLines)
{
    QJsonObject record {{QStringLiteral("type"), QStringLiteral("entry")}, {QStringLiteral("position"), position + 1},
        {QStringLiteral("address"), result.address}, {QStringLiteral("final_url"), result.finalUrl.toString()},
        {QStringLiteral("title"), result.title}, {QStringLiteral("outcome"), outcomeName(result.outcome)},
        {QStringLiteral("message"), errorLines.join(QLatin1Char('\n'))},
        {QStringLiteral("http_status"), result.httpStatus > 0 ? QJsonValue(result.httpStatus) : QJsonValue()},
        {QStringLiteral("sheets"), result.sheets}, {QStringLiteral("bytes"), result.bytes},
        {QStringLiteral("load_ms"), result.loadMs}, {QStringLiteral("render_ms"), result.renderMs},
        {QStringLiteral("destination"), result.destination}};
    if (result.signInPage)
        record.insert(QStringLiteral("signInPage"), true);
    if (!result.readyBy.isEmpty()) {
        record.insert(QStringLiteral("ready_by"), result.readyBy);
        record.insert(QStringLiteral("ready_ms"), result.readyMs);
    }
    return record;
}

// Every field other than the address keeps the default of an empty EntryResult. The outcome is
// then overwritten.
QJsonObject skippedRecord(qint64 position, const QString& address)
{
    EntryResult result;
    result.address = address;
    QJsonObject record = entryRecord(position, result, {});
    record.insert(QStringLiteral("outcome"), QStringLiteral("skipped"));
    return record;
}

// All four outcomes are seeded with 0, so each count is present even when nothing had that
// outcome. pages_per_second counts only entries taken in this run: 30 in 60000 ms gives 0.5. A
// wall time of 0 gives 0.
QJsonObject summaryRecord(const QList<QJsonObject>& entries, qint64 takenThisRun, qint64 wallMs)
{
    QJsonObject counts;
    for (const char* outcome : {"printed", "navigate-error", "print-error", "skipped"})
        counts.insert(QLatin1String(outcome), 0);
    for (const QJsonObject& entry : entries) {
        const QString outcome = entry.value(QStringLiteral("outcome")).toString();
        counts.insert(outcome, counts.value(outcome).toInt() + 1);
    }
    return {{QStringLiteral("type"), QStringLiteral("summary")}, {QStringLiteral("entries"), entries.size()},
        {QStringLiteral("printed"), counts.value(QStringLiteral("printed"))},
        {QStringLiteral("navigate_errors"), counts.value(QStringLiteral("navigate-error"))},
        {QStringLiteral("print_errors"), counts.value(QStringLiteral("print-error"))},
        {QStringLiteral("skipped"), counts.value(QStringLiteral("skipped"))}, {QStringLiteral("wall_ms"), wallMs},
        {QStringLiteral("pages_per_second"), wallMs > 0 ? double(takenThisRun) * 1000.0 / double(wallMs) : 0.0}};
}

QByteArray reportLine(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

RunRecord::RunRecord(
    RunEngine& run, QStringList entries, RunJournal* journal, QList<QJsonObject> earlier, QObject* parent)
    : QObject(parent)
    , entries_(std::move(entries))
    , journal_(journal)
{
    for (const QJsonObject& record : earlier) {
        // Journal positions are 1-based, so position 4 is stored under key 3.
        records_.insert(qint64(record.value(QStringLiteral("position")).toDouble()) - 1, record);
        const QString message = record.value(QStringLiteral("message")).toString();
        if (!message.isEmpty())
            earlierErrorLines_ << message.split(QLatin1Char('\n'));
    }
    // Lines gather under the entry's position until entryDone takes them.
    connect(&run, &RunEngine::entryFailed, this, [this](qint64 position, EntryFailure kind, const QString& subject) {
        errorLines_[position] << shownEntryLine(errorLogLine(kind, subject));
    });
    connect(&run, &RunEngine::entryDone, this, &RunRecord::onEntryDone);
}

void RunRecord::onEntryDone(qint64 position, const EntryResult& result)
{
    // take() removes the lines once used. An entry with no failures gets an empty message.
    const QJsonObject record = entryRecord(position, result, errorLines_.take(position));
    records_.insert(position, record);
    // Counts only entries finished in this process, which is what pages_per_second uses.
    ++takenThisRun_;
    if (!journal_)
        return;
    try {
        journal_->recordEntry(record);
    } catch (const AppError& error) {
        // The run is worth more than its journal: it goes on, and says so at its end.
        qCWarning(lcRun) << error.message();
        journalError_ = error.message();
        // A null journal_ makes each later entry return before writing.
        journal_ = nullptr;
    }
}

QList<QJsonObject> RunRecord::reportLines(const RunSummary& summary) const
{
    QList<QJsonObject> lines;
    // Positions with no record become skipped records built from the list's address.
    for (qint64 position = 0; position < entries_.size(); ++position)
        lines << records_.value(position, skippedRecord(position, entries_.at(position)));
    // A list that grew during a window's run: its later entries were taken too.
    for (auto it = records_.lowerBound(entries_.size()); it != records_.cend(); ++it)
        lines << it.value();
    // The summary counts every line, including records from earlier runs.
    lines << summaryRecord(lines, takenThisRun_, summary.wallMs);
    return lines;
}

void writeRunReport(const QString& path, const QList<QJsonObject>& lines)
{
    QByteArray text;
    for (const QJsonObject& line : lines)
        text += reportLine(line);
    // "-" sends the report to stdout, flushed straight away.
    if (path == QLatin1String("-")) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failure
    // leaves an existing report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw AppError(QStringLiteral("The run report \"%1\" cannot be written: %2").arg(path, file.errorString()));
}

} // namespace dv
