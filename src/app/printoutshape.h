#pragma once

#include "destination.h"
#include "pagesetup.h"
#include "pagesetupchanges.h"
#include "printeroptions.h"

#include <QJsonObject>

namespace dv {

/// Before any page loads: raises dv::AppError when the destination cannot take
/// options (a printer that does not offer a value, named with what it offers) or
/// when the page setup's margins leave no room on its paper.
void requirePrintable(const PrintDestination& destination, const PrinterOptions& options, const PageSetup& setup);

/// settings with the run's printer options and page setup changes added, so that
/// a run continued later prints the same way.
QJsonObject withPrintout(QJsonObject settings, const PrinterOptions& options, const PageSetupChanges& changes);
/// What withPrintout added to a journal's settings; nothing for a run that had
/// none. Raises dv::AppError when it cannot be read.
PrinterOptions journalPrinterOptions(const QJsonObject& settings);
PageSetupChanges journalPageSetupChanges(const QJsonObject& settings);

} // namespace dv
