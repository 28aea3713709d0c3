/*
 * Checks a run's printout before it starts and carries its printer options and page setup changes
 * through the run journal's settings. requirePrintable raises AppError when the margins leave too
 * little of the paper or a printer does not support the options. withPrintout writes the options
 * and changes into the settings under their own fields, and journalPrinterOptions and
 * journalPageSetupChanges read them back when a stopped run is continued.
 */
#include "printoutshape.h"

#include "cupsjob.h"
#include "errors.h"

#include <QJsonArray>

namespace dv {

namespace {

const QString PrinterOptionsField = QStringLiteral("printer_options");
const QString PageSetupChangesField = QStringLiteral("page_setup_changes");

} // namespace

void requirePrintable(const PrintDestination& destination, const PrinterOptions& options, const PageSetup& setup)
{
    // Checked for every destination, PDF ones included, before any printer is asked.
    if (!marginsFit(setup.paper, setup.orientation, setup.marginsMm))
        throw AppError(QStringLiteral("The margins leave less than %1 mm for the page on %2 paper.")
                           .arg(MinContentMm)
                           .arg(setup.paper.name()));
    const bool toPrinter = destination.kind == PrintDestination::Kind::Printer
        || destination.kind == PrintDestination::Kind::DefaultPrinter;
    // Only printers are asked, and only about options actually given; an empty set never reaches a
    // printer.
    if (!toPrinter || options.isEmpty())
        return;
    // A DefaultPrinter destination is resolved to the current default printer's name.
    const QString printer
        = destination.kind == PrintDestination::Kind::Printer ? destination.target : defaultPrinterName();
    requireSupportedBy(printer, options);
}

QJsonObject withPrintout(QJsonObject settings, const PrinterOptions& options, const PageSetupChanges& changes)
{
    // Only fields that were given are written, so a run without options has no printer_options
    // field and reading it back gives empty options.
    if (!options.isEmpty()) {
        QJsonObject record;
        if (options.copies)
            record.insert(QStringLiteral("copies"), *options.copies);
        if (!options.sides.isEmpty())
            record.insert(QStringLiteral("sides"), options.sides);
        if (!options.colorMode.isEmpty())
            record.insert(QStringLiteral("print_color_mode"), options.colorMode);
        if (options.numberUp)
            record.insert(QStringLiteral("number_up"), *options.numberUp);
        if (!options.mediaSource.isEmpty())
            record.insert(QStringLiteral("media_source"), options.mediaSource);
        if (options.quality)
            record.insert(QStringLiteral("print_quality"), *options.quality);
        if (!options.pageRanges.isEmpty())
            record.insert(QStringLiteral("page_ranges"), pageRangesText(options.pageRanges));
        QJsonArray extra;
        // Other options are kept as [name, value] pairs in their order, repeats included.
        for (const auto& [name, value] : options.extra)
            extra.append(QJsonArray {name, value});
        if (!extra.isEmpty())
            record.insert(QStringLiteral("other"), extra);
        settings.insert(PrinterOptionsField, record);
    }
    if (!changes.isEmpty())
        settings.insert(PageSetupChangesField, changes.toJson());
    return settings;
}

PrinterOptions journalPrinterOptions(const QJsonObject& settings)
{
    PrinterOptions options;
    const QJsonObject record = settings.value(PrinterOptionsField).toObject();
    auto number = [&record](const QString& name) -> std::optional<int> {
        // Absent keys stay nullopt rather than 0; settings without printer_options give an empty
        // record and so all fields empty.
        return record.contains(name) ? std::optional(record.value(name).toInt()) : std::nullopt;
    };
    options.copies = number(QStringLiteral("copies"));
    options.sides = record.value(QStringLiteral("sides")).toString();
    options.colorMode = record.value(QStringLiteral("print_color_mode")).toString();
    options.numberUp = number(QStringLiteral("number_up"));
    options.mediaSource = record.value(QStringLiteral("media_source")).toString();
    options.quality = number(QStringLiteral("print_quality"));
    if (record.contains(QStringLiteral("page_ranges"))) {
        const std::optional<QList<PageRange>> ranges
            = parsePageRanges(record.value(QStringLiteral("page_ranges")).toString());
        // Unlike the other fields, an unreadable page_ranges raises AppError instead of being
        // dropped.
        if (!ranges)
            throw AppError(QStringLiteral("The run's journal holds page ranges that cannot be read."));
        options.pageRanges = *ranges;
    }
    for (const QJsonValue& pair : record.value(QStringLiteral("other")).toArray())
        options.extra.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    return options;
}

PageSetupChanges journalPageSetupChanges(const QJsonObject& settings)
{
    return PageSetupChanges::fromJson(settings.value(PageSetupChangesField).toObject());
}

} // namespace dv
