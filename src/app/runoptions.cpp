/*
 * Defines the command-line options that shape a run's printout and turns their values into
 * PrinterOptions and PageSetupChanges. addPrintoutOptions registers them on the parser before
 * parsing; readPrintoutOptions then checks each one and returns the first problem as a message, or
 * an empty string when all are acceptable. Printer options, including name=value pairs from -o,
 * are written out only once all of them pass, and page setup changes only once those pass too.
 * printoutOptionsConflict afterwards checks the whole request: these options need --print-all,
 * cannot go with --resume, and printer-only ones cannot go to PDF outputs.
 */
#include "runoptions.h"

#include "commandline.h"
#include "pagesetup.h"

#include <QStringList>

namespace dv {

namespace {

// An empty valueName makes the option a switch that takes no value.
QCommandLineOption option(const char* name, const QString& description, const QString& valueName = QString())
{
    return QCommandLineOption(QString::fromLatin1(name), description, valueName);
}

const QStringList SidesNames
    = {QStringLiteral("one-sided"), QStringLiteral("two-sided-long-edge"), QStringLiteral("two-sided-short-edge")};

// The option's value as a whole number from low to high, or a message.
QString wholeNumber(const QCommandLineParser& parser, const QString& name, int low, int high, std::optional<int>* out)
{
    // An option not given leaves *out as it was and is no error. The value is trimmed before
    // toInt, so " 3 " reads as 3; for --copies 0 the message is "--copies takes a whole number
    // from 1 to 999999, not "0"."
    if (!parser.isSet(name))
        return {};
    bool ok = false;
    const int value = parser.value(name).trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\".")
            .arg(name)
            .arg(low)
            .arg(high)
            .arg(parser.value(name));
    *out = value;
    return {};
}

// Which of a pair of opposite switches was given: nothing, true for the first,
// false for the second, or a message when both were.
QString eitherSwitch(const QCommandLineParser& parser, const QString& on, const QString& off, std::optional<bool>* out)
{
    // Both given is an error; one given sets *out to whether it was the first; neither leaves *out
    // as it was.
    if (parser.isSet(on) && parser.isSet(off))
        return QStringLiteral("Only one of --%1 and --%2 may be given.").arg(on, off);
    if (parser.isSet(on) || parser.isSet(off))
        *out = parser.isSet(on);
    return {};
}

// A job option given with -o that one of ours also names: it is read as ours, so
// that it is checked against the printer the same way.
QString takeNamedOption(const QString& name, const QString& value, PrinterOptions* printer)
{
    // before and given let a value set both by its own option and by -o be compared: with --copies
    // 2, -o copies=2 is accepted, while -o copies=3 changes a value already given and is refused.
    const PrinterOptions before = *printer;
    bool given = true;
    bool ok = true;
    // A value that is not a whole number still overwrites the field (with 0) but clears ok, so the
    // message after the branches names it.
    auto number = [&](std::optional<int>& out) {
        given = out.has_value();
        const int n = value.toInt(&ok);
        out = n;
    };
    auto text = [&](QString& out) {
        given = !out.isEmpty();
        out = value;
    };
    if (name == QLatin1String("copies"))
        number(printer->copies);
    else if (name == QLatin1String("number-up"))
        number(printer->numberUp);
    else if (name == QLatin1String("sides"))
        text(printer->sides);
    else if (name == QLatin1String("print-color-mode"))
        text(printer->colorMode);
    else if (name == QLatin1String("media-source"))
        text(printer->mediaSource);
    else if (name == QLatin1String("print-quality")) {
        given = printer->quality.has_value();
        printer->quality = qualityFromName(value);
        // A name that qualityFromName maps to 0 is refused; the message names the accepted values.
        if (*printer->quality == 0)
            return QStringLiteral("-o print-quality takes draft, normal or high (3, 4 or 5), not \"%1\".").arg(value);
    } else if (name == QLatin1String("page-ranges")) {
        given = !printer->pageRanges.isEmpty();
        const std::optional<QList<PageRange>> ranges = parsePageRanges(value);
        if (!ranges)
            return QStringLiteral("-o page-ranges takes sheets in rising order, such as 1-2,5, not \"%1\".").arg(value);
        printer->pageRanges = *ranges;
    } else {
        // Names ours do not cover go to extra unchecked, in order, and may repeat.
        printer->extra.append({name, value});
        return {};
    }
    if (!ok)
        return QStringLiteral("-o %1 takes a whole number, not \"%2\".").arg(name, value);
    // Given twice, one way and another: which was meant is not ours to guess.
    if (given && !(before == *printer))
        return QStringLiteral("%1 is given twice, with different values.").arg(name);
    return {};
}

} // namespace

// Options without a value name are plain switches; the opposite pairs among them are resolved by
// eitherSwitch.
void addPrintoutOptions(QCommandLineParser& parser)
{
    parser.addOption(option("copies", QStringLiteral("Prints <n> copies of each entry."), QStringLiteral("n")));
    parser.addOption(option("sides",
        QStringLiteral("Prints one-sided, two-sided-long-edge or two-sided-short-edge, as the printer offers."),
        QStringLiteral("sides")));
    parser.addOption(option("color", QStringLiteral("Prints in colour.")));
    parser.addOption(option("monochrome", QStringLiteral("Prints in black and white.")));
    parser.addOption(option("page-ranges",
        QStringLiteral("Prints only the sheets <ranges> (such as 1-2,5) of each entry's printout; for PDF outputs "
                       "too."),
        QStringLiteral("ranges")));
    parser.addOption(option("number-up",
        QStringLiteral("Prints <n> pages on each side of a sheet, as the printer "
                       "offers (such as 1, 2, 4)."),
        QStringLiteral("n")));
    parser.addOption(QCommandLineOption(QStringLiteral("o"),
        QStringLiteral("Passes any other job option to the printer as lp -o does, such as -o media-source=tray-1 or "
                       "-o print-quality=high; may be given more than once."),
        QStringLiteral("name=value")));
    parser.addOption(option("paper",
        QStringLiteral("For this run, prints on <paper> (A4, Letter, Legal, A3, A5...) instead of the Page Setup's."),
        QStringLiteral("paper")));
    parser.addOption(option("landscape", QStringLiteral("For this run, prints across the paper.")));
    parser.addOption(option("portrait", QStringLiteral("For this run, prints along the paper.")));
    parser.addOption(
        option("margins", QStringLiteral("For this run, uses the margins <top,right,bottom,left> in millimetres."),
            QStringLiteral("top,right,bottom,left")));
    parser.addOption(option("scale",
        QStringLiteral("For this run, prints at <percent> (%1 to %2) of the page's size.")
            .arg(MinScalePercent)
            .arg(MaxScalePercent),
        QStringLiteral("percent")));
    parser.addOption(option("fit-width", QStringLiteral("For this run, fits each page to the paper's width.")));
    parser.addOption(option("header-footer",
        QStringLiteral("For this run, prints the title and page number above, the address and date below.")));
    parser.addOption(option("no-header-footer", QStringLiteral("For this run, prints no header and footer.")));
    parser.addOption(option("backgrounds", QStringLiteral("For this run, prints background colours and images.")));
    parser.addOption(option("no-backgrounds", QStringLiteral("For this run, leaves backgrounds out.")));
}

QString readPrintoutOptions(const QCommandLineParser& parser, PrinterOptions* printer, PageSetupChanges* pageSetup)
{
    PrinterOptions job;
    // Each step returns its message at once, so only the first problem is reported and nothing is
    // written out.
    if (QString wrong = wholeNumber(parser, QStringLiteral("copies"), 1, 999999, &job.copies); !wrong.isEmpty())
        return wrong;
    if (parser.isSet(QStringLiteral("sides"))) {
        // Trimmed before the check against SidesNames, but the message quotes the value as typed.
        job.sides = parser.value(QStringLiteral("sides")).trimmed();
        if (!SidesNames.contains(job.sides))
            return QStringLiteral("--sides takes %1, not \"%2\".")
                .arg(SidesNames.join(QStringLiteral(", ")), parser.value(QStringLiteral("sides")));
    }
    std::optional<bool> color;
    if (QString wrong = eitherSwitch(parser, QStringLiteral("color"), QStringLiteral("monochrome"), &color);
        !wrong.isEmpty())
        return wrong;
    if (color)
        job.colorMode = *color ? QStringLiteral("color") : QStringLiteral("monochrome");
    if (parser.isSet(QStringLiteral("page-ranges"))) {
        const std::optional<QList<PageRange>> ranges = parsePageRanges(parser.value(QStringLiteral("page-ranges")));
        if (!ranges)
            return QStringLiteral(
                "--page-ranges takes sheets counted from 1, in rising order, such as 1-2,5, not \"%1\".")
                .arg(parser.value(QStringLiteral("page-ranges")));
        job.pageRanges = *ranges;
    }
    if (QString wrong = wholeNumber(parser, QStringLiteral("number-up"), 1, 1000, &job.numberUp); !wrong.isEmpty())
        return wrong;
    // Each -o is split at its first '=': "media-source=tray-1" gives name media-source and value
    // tray-1, and a value may hold further '=' signs. No '=' at all, or one in first place, gives
    // equals <= 0 and is refused.
    for (const QString& given : parser.values(QStringLiteral("o"))) {
        const qsizetype equals = given.indexOf(QLatin1Char('='));
        const QString name = given.left(equals).trimmed();
        if (equals <= 0 || name.isEmpty() || name.contains(QLatin1Char(' ')) || given.mid(equals + 1).isEmpty())
            return QStringLiteral("-o takes NAME=VALUE, such as -o media-source=tray-1, not \"%1\".").arg(given);
        if (QString wrong = takeNamedOption(name, given.mid(equals + 1), &job); !wrong.isEmpty())
            return wrong;
    }
    *printer = job;

    // Filled separately from the printer options, so a page setup error leaves *printer already
    // set but *pageSetup untouched.
    PageSetupChanges changes;
    if (parser.isSet(QStringLiteral("paper"))) {
        changes.paper = paperNamed(parser.value(QStringLiteral("paper")));
        if (!changes.paper)
            return QStringLiteral("--paper takes a paper name: %1; not \"%2\".")
                .arg(commonPaperNames(), parser.value(QStringLiteral("paper")));
    }
    std::optional<bool> landscape;
    if (QString wrong = eitherSwitch(parser, QStringLiteral("landscape"), QStringLiteral("portrait"), &landscape);
        !wrong.isEmpty())
        return wrong;
    if (landscape)
        changes.orientation = *landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (parser.isSet(QStringLiteral("margins"))) {
        const QStringList parts = parser.value(QStringLiteral("margins")).split(QLatin1Char(','));
        double mm[4] = {};
        // Exactly four values, each from 0 to 1000; ok stops the loop at the first that fails.
        // "10,12,15,8" passes and becomes QMarginsF(8, 10, 12, 15) below.
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i) {
            mm[i] = parts[i].trimmed().toDouble(&ok);
            ok = ok && mm[i] >= 0 && mm[i] <= 1000;
        }
        if (!ok)
            return QStringLiteral("--margins takes four millimetre values TOP,RIGHT,BOTTOM,LEFT such as 10,10,15,10, "
                                  "not \"%1\".")
                .arg(parser.value(QStringLiteral("margins")));
        // PageSetup keeps them as left, top, right, bottom.
        changes.marginsMm = QMarginsF(mm[3], mm[0], mm[1], mm[2]);
    }
    // Checked before scale is read, since fit-width is stored as scalePercent 0 and would
    // otherwise overwrite a given scale.
    if (parser.isSet(QStringLiteral("scale")) && parser.isSet(QStringLiteral("fit-width")))
        return QStringLiteral("Only one of --scale and --fit-width may be given.");
    if (QString wrong
        = wholeNumber(parser, QStringLiteral("scale"), MinScalePercent, MaxScalePercent, &changes.scalePercent);
        !wrong.isEmpty())
        return wrong;
    if (parser.isSet(QStringLiteral("fit-width")))
        changes.scalePercent = 0;
    if (QString wrong = eitherSwitch(
            parser, QStringLiteral("header-footer"), QStringLiteral("no-header-footer"), &changes.headerFooter);
        !wrong.isEmpty())
        return wrong;
    if (QString wrong
        = eitherSwitch(parser, QStringLiteral("backgrounds"), QStringLiteral("no-backgrounds"), &changes.backgrounds);
        !wrong.isEmpty())
        return wrong;
    *pageSetup = changes;
    return {};
}

QString printoutOptionsConflict(const CommandLineRequest& request)
{
    // Collects the flag names of every printout option the request carries, so the messages below
    // can name them.
    QStringList given = request.printerOptions.printerOnlyNames();
    if (!request.printerOptions.pageRanges.isEmpty())
        given << QStringLiteral("--page-ranges");
    const PageSetupChanges& changes = request.pageSetupChanges;
    // Each page setup change maps back to the flag that set it: an orientation of Landscape reads
    // as --landscape and a scalePercent of 0 as --fit-width.
    const std::pair<bool, QString> pageSetupGiven[] = {
        {changes.paper.has_value(), QStringLiteral("--paper")},
        {changes.orientation.has_value(),
            changes.orientation == QPageLayout::Landscape ? QStringLiteral("--landscape")
                                                          : QStringLiteral("--portrait")},
        {changes.marginsMm.has_value(), QStringLiteral("--margins")},
        {changes.scalePercent.has_value(),
            changes.scalePercent == 0 ? QStringLiteral("--fit-width") : QStringLiteral("--scale")},
        {changes.headerFooter.has_value(),
            changes.headerFooter == true ? QStringLiteral("--header-footer") : QStringLiteral("--no-header-footer")},
        {changes.backgrounds.has_value(),
            changes.backgrounds == true ? QStringLiteral("--backgrounds") : QStringLiteral("--no-backgrounds")},
    };
    for (const auto& [set, name] : pageSetupGiven)
        if (set)
            given << name;
    if (given.isEmpty())
        return {};
    // Without --print-all only the first name is quoted.
    if (!request.printAll)
        return QStringLiteral("%1 needs --print-all; the window has Printer Options and Page Setup.")
            .arg(given.first());
    // A resumed run goes on with the options its run began with, so any of these is refused and
    // all are listed.
    if (request.resume)
        return QStringLiteral("--resume goes on with the options its run began with; %1 cannot be given with it.")
            .arg(given.join(QStringLiteral(", ")));
    // A request with no destination counts as not going to PDF.
    const bool toPdf = request.destination
        && (request.destination->kind == PrintDestination::Kind::PdfFolder
            || request.destination->kind == PrintDestination::Kind::PdfFile);
    // --page-ranges is in given but not in this message, since it applies to PDF outputs too.
    if (toPdf && request.printerOptions.asksPrinter())
        return QStringLiteral("A run to PDF files cannot use %1: only a printer can do that.")
            .arg(request.printerOptions.printerOnlyNames().join(QStringLiteral(", ")));
    return {};
}

} // namespace dv
