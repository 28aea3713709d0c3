/*
 * Decides whether and how a stopped run can go on. journalSettings turns a run's shape into the
 * journal header's settings. planContinuation reads those settings back, refuses when the
 * destination, list or page setup differ or the output already written is gone, and returns the
 * shape to run plus the first entry to take. newestStoppedRun reads the newest journal no process
 * holds, and continueQuestion words the question put to the user.
 */
#include "runcontinuation.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSizeF>

#include <algorithm>

namespace dv {

namespace {

// The same table names the kinds for writing and parses them back. A kind missing from it is
// written with an empty name, which planContinuation then refuses.
const std::pair<PrintDestination::Kind, QLatin1String> KindNames[] = {
    {PrintDestination::Kind::DefaultPrinter, QLatin1String("default-printer")},
    {PrintDestination::Kind::Printer, QLatin1String("printer")},
    {PrintDestination::Kind::PdfFolder, QLatin1String("pdf-folder")},
    {PrintDestination::Kind::PdfFile, QLatin1String("pdf-file")},
};

// Used both to write the journal and to compare against it, so a match means the same fields with
// equal values. Paper width and height in millimetres sit beside the paper key.
QJsonObject pageSetupRecord(const PageSetup& setup)
{
    const QSizeF size = setup.paper.size(QPageSize::Millimeter);
    return {{QStringLiteral("paper"), setup.paper.key()}, {QStringLiteral("paper_width_mm"), size.width()},
        {QStringLiteral("paper_height_mm"), size.height()},
        {QStringLiteral("orientation"),
            setup.orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
        {QStringLiteral("margins_mm"),
            QJsonArray {
                setup.marginsMm.left(), setup.marginsMm.top(), setup.marginsMm.right(), setup.marginsMm.bottom()}},
        {QStringLiteral("header_footer"), setup.headerFooter}, {QStringLiteral("backgrounds"), setup.backgrounds},
        {QStringLiteral("fixed_bars_once"), setup.fixedBarsOnce}, {QStringLiteral("leave_out_pop_ups"), setup.leaveOutPopUps},
        {QStringLiteral("scale_percent"), setup.scalePercent}};
}

[[noreturn]] void refuse(const QString& why)
{
    throw AppError(QStringLiteral("The stopped print run cannot be continued: %1").arg(why));
}

// The queue a printer run's pages went to: each done entry's destination is "QUEUE-JOB".
QString queuePrintedTo(const QList<QJsonObject>& done)
{
    for (const QJsonObject& record : done) {
        const QString destination = record.value(QStringLiteral("destination")).toString();
        const qsizetype dash = destination.lastIndexOf(QLatin1Char('-'));
        if (dash > 0)
            return destination.left(dash);
    }
    return {};
}

} // namespace

QJsonObject journalSettings(const RunShape& shape)
{
    QString kind;
    for (const auto& [k, name] : KindNames)
        if (k == shape.destination.kind)
            kind = name;
    return {{QStringLiteral("destination"),
                QJsonObject {{QStringLiteral("kind"), kind}, {QStringLiteral("target"), shape.destination.target}}},
        {QStringLiteral("page_setup"), pageSetupRecord(shape.pageSetup)},
        {QStringLiteral("delay_seconds"), shape.delaySeconds}, {QStringLiteral("pages_at_once"), shape.pagesAtOnce}};
}

RunContinuation planContinuation(const JournalContents& journal, const PageSetup& pageSetup,
    const std::optional<QStringList>& list, const std::optional<PrintDestination>& destinationAsked)
{
    RunContinuation plan;
    plan.journal = journal;
    // The count of entries done before the stop also serves as the index of the first entry to
    // take.
    plan.firstPosition = journal.firstNotDone();
    const QJsonObject& settings = journal.settings;
    const QJsonObject destination = settings.value(QStringLiteral("destination")).toObject();
    bool known = false;
    for (const auto& [k, name] : KindNames) {
        if (destination.value(QStringLiteral("kind")).toString() == name) {
            plan.shape.destination = {k, destination.value(QStringLiteral("target")).toString()};
            known = true;
        }
    }
    if (!known)
        refuse(QStringLiteral("its journal \"%1\" does not say where its pages went.").arg(journal.path));
    // Compares against the destination read back, so asking for a different one refuses.
    if (destinationAsked && *destinationAsked != plan.shape.destination)
        refuse(QStringLiteral("its pages went elsewhere (%1).")
                   .arg(plan.shape.destination.target.isEmpty() ? QStringLiteral("the default printer")
                                                                : plan.shape.destination.target));
    plan.shape.pageSetup = pageSetup;
    plan.shape.delaySeconds = qint64(settings.value(QStringLiteral("delay_seconds")).toDouble());
    plan.shape.pagesAtOnce = settings.value(QStringLiteral("pages_at_once")).toInt(1);

    // The list is checked only when one is given: first its size, then each entry, so a change to
    // the third entry names "entry 3".
    if (list && *list != journal.entries) {
        if (list->size() != journal.entries.size())
            refuse(QStringLiteral("its list had %1 entries and now has %2.")
                       .arg(journal.entries.size())
                       .arg(list->size()));
        for (qsizetype i = 0; i < list->size(); ++i)
            if (list->at(i) != journal.entries.at(i))
                refuse(QStringLiteral("entry %1 of its list has changed.").arg(i + 1));
    }
    QJsonObject stoppedSetup = settings.value(QStringLiteral("page_setup")).toObject();
    // Journals from before the pop-up choice existed were written with its default.
    if (!stoppedSetup.isEmpty() && !stoppedSetup.contains(QStringLiteral("leave_out_pop_ups")))
        stoppedSetup.insert(QStringLiteral("leave_out_pop_ups"), PageSetup().leaveOutPopUps);
    // A journal with no page_setup stays empty, never matches, and is refused.
    if (stoppedSetup != pageSetupRecord(pageSetup))
        refuse(QStringLiteral("the page setup has changed since it stopped."));

    PrintDestination& target = plan.shape.destination;
    switch (target.kind) {
    case PrintDestination::Kind::DefaultPrinter:
        // The rest of the pages go where the first went, whatever is the default now.
        if (const QString queue = queuePrintedTo(journal.done); !queue.isEmpty())
            target = {PrintDestination::Kind::Printer, queue};
        break;
    case PrintDestination::Kind::Printer:
        break;
    // The folder must still exist for the rest of the files to join those already written.
    case PrintDestination::Kind::PdfFolder:
        if (!QFileInfo(target.target).isDir())
            refuse(QStringLiteral("the folder \"%1\" it wrote to is not there any more.").arg(target.target));
        break;
    // The unfinished file is needed only if some entry was printed. A run whose done entries all
    // failed has no pages yet to keep.
    case PrintDestination::Kind::PdfFile: {
        const bool printedBefore = std::any_of(journal.done.cbegin(), journal.done.cend(), [](const QJsonObject& r) {
            return r.value(QStringLiteral("outcome")).toString() == QLatin1String("printed");
        });
        if (printedBefore && !QFileInfo::exists(partialPdfPath(target.target)))
            refuse(QStringLiteral("the unfinished PDF file \"%1\" that holds its pages is not there any more.")
                       .arg(partialPdfPath(target.target)));
        break;
    }
    }
    return plan;
}

std::optional<JournalContents> newestStoppedRun(const QString& folder, bool skipDeclined)
{
    // Only the newest unlocked journal is looked at. When it was declined, the result is empty
    // even if older journals exist. readJournal may throw.
    const QStringList journals = journalsIn(folder);
    if (journals.isEmpty())
        return std::nullopt;
    JournalContents newest = readJournal(journals.first());
    if (skipDeclined && newest.declinedInWindow)
        return std::nullopt;
    return newest;
}

QString continueQuestion(const JournalContents& journal)
{
    // The done count is the number of entries finished: with 3 of 10 done, the question says
    // "after 3 of 10 pages".
    return QStringLiteral("The last print run stopped after %1 of %2 pages. Continue it?")
        .arg(journal.firstNotDone())
        .arg(journal.entries.size());
}

} // namespace dv
