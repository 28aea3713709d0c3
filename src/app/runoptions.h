#pragma once

#include "pagesetupchanges.h"
#include "printeroptions.h"

#include <QCommandLineParser>
#include <QString>

namespace dv {

struct CommandLineRequest;

/// Declares the options that shape a run's printout: the printer's job options
/// (--copies, --sides, -o ...) and the page setup's (--paper, --margins ...).
void addPrintoutOptions(QCommandLineParser& parser);

/// Reads them from a parser that has parsed the arguments. Returns what is wrong
/// with them, or an empty text.
QString readPrintoutOptions(const QCommandLineParser& parser, PrinterOptions* printer, PageSetupChanges* pageSetup);

/// What is wrong with the printout options together with the rest of request:
/// they need --print-all, are not given with --resume (which goes on as its run
/// began), and printer-only ones cannot go to PDF outputs. Empty when nothing is.
QString printoutOptionsConflict(const CommandLineRequest& request);

} // namespace dv
