#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace dv {

/// The folder that holds the journals of runs: $XDG_STATE_HOME/dorvantis, or
/// ~/.local/state/dorvantis when that is not set.
QString journalFolder();

/// What a journal says of its run.
struct JournalContents {
    QString path;
    /// The list as it was when the run started.
    QStringList entries;
    /// What shapes the run's output: destination, page setup, delay, pages at once.
    QJsonObject settings;
    QDateTime started;
    /// One record per finished entry, in list order (see entryRecord).
    QList<QJsonObject> done;
    /// The window asked whether to continue the run, and was told no.
    bool declinedInWindow = false;

    /// The first entry (0-based) the run had not finished.
    qint64 firstNotDone() const;
};

/// Reads the journal at path. A torn last line (a write cut short) is left out;
/// anything else that cannot be read raises dv::AppError.
JournalContents readJournal(const QString& path);

/// The journals in folder of runs that no process is running, the newest run first.
QStringList journalsIn(const QString& folder);

/// Whether the run of the journal at path goes on in some process.
bool journalInUse(const QString& path);

/// The journal of one run, kept while it goes on: its header when it begins, then
/// a line per finished entry, each on the disk before the next entry is taken, so
/// that a crash or a power cut loses at most the entry in flight.
class RunJournal {
public:
    /// Starts the journal of a new run in folder (made when missing). Raises
    /// dv::AppError when it cannot be written.
    static std::unique_ptr<RunJournal> create(
        const QString& folder, const QStringList& entries, const QJsonObject& settings);
    /// Continues the journal at path: a torn last line is cut off first, so the
    /// next line starts clean. Raises dv::AppError.
    static std::unique_ptr<RunJournal> reopen(const QString& path);
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    QString path() const { return path_; }
    /// Raises dv::AppError when the line cannot be written.
    void recordEntry(const QJsonObject& record);
    /// The window's question to continue was answered no: it is not asked again.
    void recordDeclined();
    /// The run is complete: the journal goes.
    void remove();

private:
    RunJournal(QString path, int fd);
    void append(const QJsonObject& line);

    QString path_;
    int fd_ = -1;
};

} // namespace dv
