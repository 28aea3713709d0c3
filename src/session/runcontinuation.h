#pragma once

#include "destination.h"
#include "pagesetup.h"
#include "runjournal.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace dv {

/// What shapes a run's output, as its journal keeps it.
struct RunShape {
    PrintDestination destination;
    PageSetup pageSetup;
    qint64 delaySeconds = 0;
    int pagesAtOnce = 1;
};

QJsonObject journalSettings(const RunShape& shape);

/// A stopped run, ready to go on where it stopped.
struct RunContinuation {
    JournalContents journal;
    RunShape shape;
    /// The first entry not done (0-based).
    qint64 firstPosition = 0;
};

/// Checks that the run of journal can go on as it began: the same list and
/// destination (when given), the same page setup, and its destination still
/// there. The default printer is the queue the run printed to. Raises
/// dv::AppError saying why it cannot.
RunContinuation planContinuation(const JournalContents& journal, const PageSetup& pageSetup,
    const std::optional<QStringList>& list = {}, const std::optional<PrintDestination>& destination = {});

/// The newest journal of a run that did not complete, read; nothing when there is
/// none. With skipDeclined, runs the window was told not to continue are passed
/// over. Raises dv::AppError when the newest cannot be read.
std::optional<JournalContents> newestStoppedRun(const QString& folder, bool skipDeclined = false);

/// "The last print run stopped after 812 of 1000 pages. Continue it?"
QString continueQuestion(const JournalContents& journal);

} // namespace dv
