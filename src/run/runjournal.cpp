/*
 * Keeps one print run's journal as JSON Lines: a header line with the journal kind, entry list,
 * settings and start time, then one line per finished entry or a "declined" mark. create() makes a
 * fresh file and takes an exclusive flock that stays held while the RunJournal lives. Each append
 * writes the whole line and syncs it before returning. readLines parses a file and passes over
 * only a torn or zero-filled tail; readJournal turns the lines into JournalContents, and reopen
 * takes the lock and then cuts that tail away. journalsIn and journalInUse tell stopped runs from
 * running ones by trying a shared lock on each file.
 */
#include "runjournal.h"

#include "errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dv {

namespace {

// The header's "journal" value: readJournal refuses any file whose first line does not carry it.
constexpr const char* Kind = "dorvantis-run-journal";

QString systemError(int error)
{
    // strerror gives text in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotWrite(const QString& path, int error)
{
    return QStringLiteral("The run journal \"%1\" cannot be written: %2").arg(path, systemError(error));
}

// Writes all of data, then asks the disk to keep it.
bool writeAndSync(int fd, const QByteArray& data)
{
    // write may take less than it was given, so the loop resumes at the first byte not yet
    // written. A call interrupted by a signal is retried. A return of zero counts as failure, so
    // the loop cannot spin forever.
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    // On a failed write or sync, errno is left for the caller's message. EINVAL means the file
    // cannot be synced at all, and its data is then taken as written.
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

QByteArray lineOf(const QJsonObject& object)
{
    // Compact JSON holds no raw line breaks, so each record fills exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Nothing but zeros and line ends from `from` on: what a power cut leaves of blocks
// the disk had not yet written.
bool onlyFill(const QByteArray& data, qsizetype from)
{
    // For "...}\n\0\0\n" with from just past the first newline, this gives true. An empty range,
    // where from equals the size, also gives true.
    return std::all_of(data.cbegin() + from, data.cend(), [](char c) { return c == '\0' || c == '\n'; });
}

struct ReadLines {
    // soundLength is the length reopen truncates the file to.
    QList<QJsonObject> lines;
    // Where the last whole line ends: what follows is a torn write.
    qsizetype soundLength = 0;
};

ReadLines readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("The run journal \"%1\" cannot be read: %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    ReadLines read;
    qsizetype start = 0;
    int number = 0;
    // number counts lines from 1, for the error message.
    while (start < data.size()) {
        const qsizetype end = data.indexOf('\n', start);
        ++number;
        // With no newline left, the rest of the data is taken as the line.
        const QByteArray line = data.mid(start, end < 0 ? -1 : end - start);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A line counts as last when it has no newline, or when only fill follows its newline. For
        // "{\"a\":1}\n{\"b\"" the second line is last, so it is dropped and soundLength stays 8. A
        // bad line followed by a sound one throws instead.
        const bool last = end < 0 || onlyFill(data, end + 1);
        if (end < 0 || error.error != QJsonParseError::NoError || !document.isObject()) {
            // A write cut short by a crash leaves its line unfinished, or a block of
            // zeros after a power cut: that tail alone is passed over.
            if (last)
                break;
            throw AppError(QStringLiteral("The run journal \"%1\" is damaged at line %2.").arg(path).arg(number));
        }
        read.lines << document.object();
        start = end + 1;
        // soundLength advances only past lines that parsed, so it always ends on a newline.
        read.soundLength = start;
    }
    return read;
}

} // namespace

QString journalFolder()
{
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/dorvantis");
}

// Gives the largest 1-based position among the done records, which is also the 0-based index of
// the entry after it. With positions 1, 2 and 3 done, the result is 3, the fourth entry. It gives
// 0 when nothing is done.
qint64 JournalContents::firstNotDone() const
{
    qint64 first = 0;
    for (const QJsonObject& record : done)
        first = std::max(first, qint64(record.value(QStringLiteral("position")).toDouble()));
    return first;
}

JournalContents readJournal(const QString& path)
{
    const ReadLines read = readLines(path);
    // An empty file, or a first line without the kind marker, is not a journal.
    if (read.lines.isEmpty() || read.lines.first().value(QStringLiteral("journal")).toString() != QLatin1String(Kind))
        throw AppError(QStringLiteral("\"%1\" is not a run journal.").arg(path));
    const QJsonObject header = read.lines.first();
    JournalContents contents;
    contents.path = path;
    for (const QJsonValue entry : header.value(QStringLiteral("entries")).toArray())
        contents.entries << entry.toString();
    contents.settings = header.value(QStringLiteral("settings")).toObject();
    contents.started = QDateTime::fromString(header.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    // Starts at 1 to skip the header. Every line up to here parsed, so i + 1 is the line's number
    // in the file.
    for (qsizetype i = 1; i < read.lines.size(); ++i) {
        const QJsonObject& line = read.lines.at(i);
        const QString type = line.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("entry")) {
            const qint64 position = qint64(line.value(QStringLiteral("position")).toDouble());
            // With 5 entries, a position of 0 or 6 marks damage. Lines of any other type are
            // ignored.
            if (position < 1 || position > contents.entries.size())
                throw AppError(QStringLiteral("The run journal \"%1\" is damaged at line %2.").arg(path).arg(i + 1));
            contents.done << line;
        } else if (type == QLatin1String("declined")) {
            contents.declinedInWindow = true;
        }
    }
    return contents;
}

// Succeeds when the file can be opened read-only and a non-blocking shared lock is refused with
// EWOULDBLOCK, which happens while a run holds its exclusive lock. A file that cannot be opened
// counts as not in use. Closing the descriptor drops any shared lock taken.
bool journalInUse(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The names run-yyyyMMddTHHmmsszzz-pid sort by start time. Runs that began in the same millisecond
// fall back to the pid, compared as text.
QStringList journalsIn(const QString& folder)
{
    // Named after the moment each run began, so the newest sorts first.
    const QStringList names
        = QDir(folder).entryList({QStringLiteral("run-*.jsonl")}, QDir::Files, QDir::Name | QDir::Reversed);
    QStringList journals;
    for (const QString& name : names)
        if (!journalInUse(QDir(folder).filePath(name)))
            journals << QDir(folder).filePath(name);
    return journals;
}

RunJournal::RunJournal(QString path, int fd)
    : path_(std::move(path))
    , fd_(fd)
{
}

RunJournal::~RunJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<RunJournal> RunJournal::create(
    const QString& folder, const QStringList& entries, const QJsonObject& settings)
{
    if (!QDir().mkpath(folder))
        throw AppError(
            QStringLiteral("The run journal cannot be written: the folder \"%1\" cannot be made.").arg(folder));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString path = QDir(folder).filePath(QStringLiteral("run-%1-%2.jsonl")
                                                   .arg(now.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")))
                                                   .arg(QCoreApplication::applicationPid()));
    // O_EXCL fails when the name already exists, for example a second run from the same pid in the
    // same millisecond.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw AppError(cannotWrite(path, errno));
    // Held while the run goes on: no other process takes it for a stopped run.
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::unique_ptr<RunJournal> journal(new RunJournal(path, fd));
    QJsonObject header {{QStringLiteral("journal"), QLatin1String(Kind)}, {QStringLiteral("version"), 1},
        {QStringLiteral("started"), now.toString(Qt::ISODateWithMs)},
        {QStringLiteral("entries"), QJsonArray::fromStringList(entries)}, {QStringLiteral("settings"), settings}};
    // If this throws, the unique_ptr's destructor closes the descriptor.
    journal->append(header);
    // The new name itself must survive a power cut too.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return journal;
}

std::unique_ptr<RunJournal> RunJournal::reopen(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        throw AppError(cannotWrite(path, errno));
    // Owned from here, so every way out closes it.
    std::unique_ptr<RunJournal> journal(new RunJournal(path, fd));
    // Only EWOULDBLOCK means another process holds the run. Once the lock is held, the file is cut
    // to its sound length, so a torn tail of 20 bytes goes. O_APPEND makes later lines start at
    // that new end. A damaged middle makes readLines throw, and the journal is then closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw AppError(QStringLiteral("The print run of \"%1\" is going on in another process.").arg(path));
    // Read once it is held: the lines are those no other run is adding to.
    if (::ftruncate(fd, readLines(path).soundLength) != 0)
        throw AppError(cannotWrite(path, errno));
    return journal;
}

void RunJournal::append(const QJsonObject& line)
{
    // errno still holds the error from the failed write or sync.
    if (!writeAndSync(fd_, lineOf(line)))
        throw AppError(cannotWrite(path_, errno));
}

// The record comes from entryRecord and is written as it stands.
void RunJournal::recordEntry(const QJsonObject& record)
{
    append(record);
}

void RunJournal::recordDeclined()
{
    append({{QStringLiteral("type"), QStringLiteral("declined")}});
}

void RunJournal::remove()
{
    // Closing first releases the lock, and fd_ = -1 stops the destructor from closing the
    // descriptor again.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    QFile::remove(path_);
}

} // namespace dv
