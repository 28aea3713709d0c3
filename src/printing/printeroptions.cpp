// qpdf's own smart pointers are std::shared_ptr from this level on.
#define POINTERHOLDER_TRANSITION 4

#include "printeroptions.h"

#include "cupsjob.h"
#include "destination.h"
#include "errors.h"
#include "registry.h"

#include <QRegularExpression>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <memory>

namespace dv {

namespace {

// Value names under a queue's key.
const QString CopiesValue = QStringLiteral("Copies");
// Each value is stored as registry text: loadPrinterOptions ignores a value of any other type, and
// savePrinterOptions deletes a value whose option is unset or empty.
const QString SidesValue = QStringLiteral("Sides");
const QString ColorModeValue = QStringLiteral("ColorMode");
const QString NumberUpValue = QStringLiteral("NumberUp");
const QString MediaSourceValue = QStringLiteral("MediaSource");
const QString QualityValue = QStringLiteral("Quality");
// Stored in the form pageRangesText writes, such as "1-3,7", and read back through
// parsePageRanges, so a stored value that no longer parses loads as no ranges.
const QString PageRangesValue = QStringLiteral("PageRanges");

// One key per queue: CUPS refuses "\" in queue names, so none can reach another key.
QString queueKey(const QString& queue)
{
    // The key is PrintingKey's text, then "Options", then the queue name, joined by backslashes: a
    // queue "lab" ends in "\Options\lab".
    return QStringLiteral("%1\\Options\\%2").arg(QString::fromLatin1(PrintingKey), queue);
}

// Lists number-up values in error messages: {1, 2, 4} becomes "1, 2, 4". An empty list gives an
// empty string, so callers check for that first and say "1" instead.
QString joinedInts(const QList<int>& values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

// For error messages: {3, 5} becomes "3 (draft), 5 (high)". A value outside 3 to 5 shows its
// number twice, because qualityName falls back to the number.
QString qualityNames(const QList<int>& values)
{
    QStringList texts;
    for (int value : values)
        texts << QStringLiteral("%1 (%2)").arg(value).arg(qualityName(value));
    return texts.join(QStringLiteral(", "));
}

using DestPtr = std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)>;
using InfoPtr = std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)>;

// The keywords of a *-supported attribute, each once (a PPD can list a tray twice).
QStringList keywords(ipp_attribute_t* attribute)
{
    // A null attribute gives an empty list, because the loop's condition tests the pointer before
    // ippGetCount is called. Order follows the first time each value appears.
    QStringList values;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        const QString value = QString::fromUtf8(ippGetString(attribute, i, nullptr));
        // Empty and repeated values are skipped, so a tray listed twice appears once.
        if (!value.isEmpty() && !values.contains(value))
            values << value;
    }
    return values;
}

QList<int> integers(ipp_attribute_t* attribute)
{
    // Same rules as keywords: null gives an empty list, each number is kept once, in first-seen
    // order.
    QList<int> values;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i)
        if (!values.contains(ippGetInteger(attribute, i)))
            values << ippGetInteger(attribute, i);
    return values;
}

QString keyword(ipp_attribute_t* attribute)
{
    // Reads only the first value. A null attribute gives a null QString, which callers take as no
    // default.
    return attribute ? QString::fromUtf8(ippGetString(attribute, 0, nullptr)) : QString();
}

/// A destination and what it supports, asked once.
struct Queried {
    // Both start out with no deleter and nothing to free. query sets each pointer with its
    // matching CUPS free function, so a Queried frees both when it goes out of scope.
    DestPtr dest {nullptr, nullptr};
    InfoPtr info {nullptr, nullptr};
};

// destination may be "queue/instance", split at the first slash: "office/duplex" gives queue
// "office" and instance "duplex". Without a slash, a null instance is passed.
Queried query(const QString& destination)
{
    // A scheduler that accepts and keeps silent ends the question here, within our bound.
    requireAnsweringScheduler();
    requirePrinter(destination);
    const QByteArray utf8 = destination.toUtf8();
    const qsizetype slash = utf8.indexOf('/');
    const QByteArray queue = slash < 0 ? utf8 : utf8.left(slash);
    const QByteArray instance = slash < 0 ? QByteArray() : utf8.mid(slash + 1);
    Queried q;
    // Freed with cupsFreeDests(1, d), because this is a single destination.
    q.dest = DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), slash < 0 ? nullptr : instance.constData()),
        [](cups_dest_t* d) { cupsFreeDests(1, d); });
    if (!q.dest)
        throw AppError(QStringLiteral("There is no printer \"%1\".").arg(destination));
    // This asks the scheduler what the destination supports. On failure, the error names the
    // printer and gives CUPS's last error text.
    q.info = InfoPtr(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, q.dest.get()), cupsFreeDestInfo);
    if (!q.info)
        throw AppError(QStringLiteral("The printer \"%1\" does not say what it supports: %2")
                           .arg(destination, QString::fromUtf8(cupsLastErrorString())));
    return q;
}

ipp_attribute_t* supported(const Queried& q, const char* name)
{
    // Requires q to be filled by query. Returns null when the printer describes nothing under
    // name.
    return cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.dest.get(), q.info.get(), name);
}

ipp_attribute_t* byDefault(const Queried& q, const char* name)
{
    // Same as supported, but for the printer's default value. Null means there is no default.
    return cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.dest.get(), q.info.get(), name);
}

// What our own request sets for every job: given with -o, a second one would
// contradict it.
const char* const OwnAttributes[] = {"job-name", "document-name", "document-format", "printer-uri",
    "requesting-user-name", "attributes-charset", "attributes-natural-language"};

} // namespace

std::optional<QList<PageRange>> parsePageRanges(const QString& text)
{
    // Each comma-separated part is one number or "a-b", with spaces allowed around either number.
    // Nine digits at most means toInt cannot overflow an int.
    static const QRegularExpression span(QStringLiteral("^\\s*(\\d{1,9})\\s*(?:-\\s*(\\d{1,9})\\s*)?$"));
    // Blank text and invalid text both give nullopt, so callers cannot tell them apart;
    // loadPrinterOptions turns either into no ranges.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QList<PageRange> ranges;
    // "1-3, 5" gives {1,3},{5,5}. "3,2" fails because 2 is not after 3. "0" fails because pages
    // start at 1. "1,,2" fails because the empty part does not match.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = span.match(part);
        if (!match.hasMatch())
            return std::nullopt;
        PageRange range;
        range.first = match.captured(1).toInt();
        range.last = match.captured(2).isEmpty() ? range.first : match.captured(2).toInt();
        // Rising and apart, as IPP wants them: the scheduler refuses a job with any other.
        if (range.first < 1 || range.last < range.first || (!ranges.isEmpty() && range.first <= ranges.last().last))
            return std::nullopt;
        ranges << range;
    }
    return ranges;
}

// The inverse of parsePageRanges: {1,3},{5,5} gives "1-3,5". An empty list gives an empty string,
// which savePrinterOptions treats as "delete the stored value".
QString pageRangesText(const QList<PageRange>& ranges)
{
    QStringList parts;
    for (const PageRange& range : ranges)
        parts << (range.first == range.last ? QString::number(range.first)
                                            : QStringLiteral("%1-%2").arg(range.first).arg(range.last));
    return parts.join(QLatin1Char(','));
}

bool PrinterOptions::isEmpty() const
{
    // Compares every field with a default-constructed PrinterOptions, including pageRanges and
    // extra.
    return *this == PrinterOptions {};
}

bool PrinterOptions::asksPrinter() const
{
    // Page ranges alone do not count, because printerOnlyNames leaves them out; keepPages can
    // apply them to the PDF instead.
    return !printerOnlyNames().isEmpty();
}

QStringList PrinterOptions::printerOnlyNames() const
{
    // Each set option under the name it has on the command line, for messages. Any colour mode
    // other than "monochrome" is reported as --color.
    QStringList names;
    if (copies)
        names << QStringLiteral("--copies");
    if (!sides.isEmpty())
        names << QStringLiteral("--sides");
    if (!colorMode.isEmpty())
        names << (colorMode == QLatin1String("monochrome") ? QStringLiteral("--monochrome")
                                                           : QStringLiteral("--color"));
    if (numberUp)
        names << QStringLiteral("--number-up");
    if (!mediaSource.isEmpty())
        names << QStringLiteral("-o media-source");
    if (quality)
        names << QStringLiteral("-o print-quality");
    for (const auto& [name, value] : extra)
        names << QStringLiteral("-o %1").arg(name);
    return names;
}

QString qualityName(int quality)
{
    // Maps the IPP print-quality enum values. Any other number is shown as its digits.
    switch (quality) {
    case 3:
        return QStringLiteral("draft");
    case 4:
        return QStringLiteral("normal");
    case 5:
        return QStringLiteral("high");
    default:
        return QString::number(quality);
    }
}

int qualityFromName(const QString& name)
{
    // Accepts a name in any case or a digit: "High", "high" and "5" all give 5. Anything else,
    // such as "6" or "best", gives 0, which no valid quality uses.
    for (int quality = 3; quality <= 5; ++quality)
        if (name.compare(qualityName(quality), Qt::CaseInsensitive) == 0 || name == QString::number(quality))
            return quality;
    return 0;
}

PrinterCapabilities printerCapabilities(const QString& destination)
{
    // One query serves every lookup below.
    const Queried q = query(destination);
    PrinterCapabilities offered;
    // copies-supported is a range, of which only the upper bound is used, with a floor of 1. If
    // the attribute is missing or is not a range, copiesMax keeps its default.
    if (ipp_attribute_t* copies = supported(q, CUPS_COPIES); copies && ippGetValueTag(copies) == IPP_TAG_RANGE) {
        int upper = 1;
        ippGetRange(copies, 0, &upper);
        offered.copiesMax = std::max(1, upper);
    }
    offered.sides = keywords(supported(q, CUPS_SIDES));
    offered.sidesDefault = keyword(byDefault(q, CUPS_SIDES));
    offered.colorModes = keywords(supported(q, CUPS_PRINT_COLOR_MODE));
    offered.colorModeDefault = keyword(byDefault(q, CUPS_PRINT_COLOR_MODE));
    offered.numberUp = integers(supported(q, CUPS_NUMBER_UP));
    // A missing default leaves the field as PrinterCapabilities sets it.
    if (ipp_attribute_t* numberUp = byDefault(q, CUPS_NUMBER_UP))
        offered.numberUpDefault = ippGetInteger(numberUp, 0);
    offered.mediaSources = keywords(supported(q, CUPS_MEDIA_SOURCE));
    offered.mediaSourceDefault = keyword(byDefault(q, CUPS_MEDIA_SOURCE));
    offered.qualities = integers(supported(q, CUPS_PRINT_QUALITY));
    if (ipp_attribute_t* quality = byDefault(q, CUPS_PRINT_QUALITY))
        offered.qualityDefault = ippGetInteger(quality, 0);
    // page-ranges-supported is a boolean. If it is missing, the answer is "no".
    ipp_attribute_t* ranges = supported(q, "page-ranges");
    offered.pageRanges = ranges && ippGetBoolean(ranges, 0);
    return offered;
}

void requireSupported(const PrinterOptions& options, const PrinterCapabilities& offered, const QString& printer)
{
    // Builds the error rather than throwing it, so each check below can throw it directly.
    auto refuse = [&printer](const QString& asked, const QString& offers) {
        return AppError(
            QStringLiteral("The printer \"%1\" does not support %2; it offers %3.").arg(printer, asked, offers));
    };
    // An empty list of keywords means the printer offers no choice, and the message says so.
    auto keywordsOffered = [](const QStringList& values) {
        return values.isEmpty() ? QStringLiteral("no choice of it") : values.join(QStringLiteral(", "));
    };
    // With copiesMax 99, "--copies 100" is refused with the message "it offers 1 to 99 copies".
    if (options.copies && (*options.copies < 1 || *options.copies > offered.copiesMax))
        throw refuse(QStringLiteral("--copies %1").arg(*options.copies),
            QStringLiteral("1 to %1 copies").arg(offered.copiesMax));
    if (!options.sides.isEmpty() && !offered.sides.contains(options.sides))
        throw refuse(QStringLiteral("--sides %1").arg(options.sides),
            QStringLiteral("--sides %1").arg(keywordsOffered(offered.sides)));
    if (!options.colorMode.isEmpty() && !offered.colorModes.contains(options.colorMode))
        throw refuse(QStringLiteral("print-color-mode %1").arg(options.colorMode),
            QStringLiteral("print-color-mode %1").arg(keywordsOffered(offered.colorModes)));
    if (options.numberUp && !offered.numberUp.contains(*options.numberUp))
        throw refuse(QStringLiteral("--number-up %1").arg(*options.numberUp),
            QStringLiteral("--number-up %1")
                .arg(offered.numberUp.isEmpty() ? QStringLiteral("1") : joinedInts(offered.numberUp)));
    if (!options.mediaSource.isEmpty() && !offered.mediaSources.contains(options.mediaSource))
        throw refuse(QStringLiteral("media-source %1").arg(options.mediaSource),
            QStringLiteral("media-source %1").arg(keywordsOffered(offered.mediaSources)));
    if (options.quality && !offered.qualities.contains(*options.quality))
        throw refuse(QStringLiteral("print-quality %1 (%2)").arg(*options.quality).arg(qualityName(*options.quality)),
            QStringLiteral("print-quality %1")
                .arg(
                    offered.qualities.isEmpty() ? QStringLiteral("no choice of it") : qualityNames(offered.qualities)));
    // Only support is checked here; the ranges are not compared with any page count.
    if (!options.pageRanges.isEmpty() && !offered.pageRanges)
        throw AppError(QStringLiteral("The printer \"%1\" does not support --page-ranges.").arg(printer));
}

void requireSupportedBy(const QString& printer, const PrinterOptions& options)
{
    // Built-in options are checked first and throw before the second query. That second query runs
    // only when there are extra -o options.
    requireSupported(options, printerCapabilities(printer), printer);
    if (options.extra.isEmpty())
        return;
    const Queried q = query(printer);
    for (const auto& [name, value] : options.extra) {
        // Names the program sets itself are refused before any lookup.
        for (const char* own : OwnAttributes)
            if (name == QLatin1String(own))
                throw AppError(QStringLiteral("-o %1 cannot be given: each job's %1 is set by the program.").arg(name));
        const QByteArray n = name.toUtf8();
        const QByteArray v = value.toUtf8();
        // Null means the printer does not describe the attribute, so its value goes through
        // unchecked.
        ipp_attribute_t* values = supported(q, n.constData());
        // Only what the printer describes can be checked; the rest goes on as lp would send it.
        if (!values
            || cupsCheckDestSupported(CUPS_HTTP_DEFAULT, q.dest.get(), q.info.get(), n.constData(), v.constData()))
            continue;
        // job-priority-supported is the number of levels, not a list of them.
        if (name == QLatin1String("job-priority")) {
            // Any whole number from 1 to 100 passes. "50" passes; "0" and "high" fall through to
            // the error below.
            bool whole = false;
            const int priority = value.toInt(&whole);
            if (whole && priority >= 1 && priority <= 100)
                continue;
        }
        // Paper may go by its everyday name ("A4", "Letter"), which the scheduler
        // takes as lp gives it: checked under its standard name.
        if (name == QLatin1String("media")) {
            // The everyday name is tried first, then the PPD name. The matching PWG name is
            // checked only when one of them is found.
            const pwg_media_t* paper = pwgMediaForLegacy(v.constData());
            if (!paper)
                paper = pwgMediaForPPD(v.constData());
            if (paper
                && cupsCheckDestSupported(CUPS_HTTP_DEFAULT, q.dest.get(), q.info.get(), n.constData(), paper->pwg))
                continue;
        }
        // The supported values as CUPS writes them, with a space added after each comma.
        char text[2048];
        ippAttributeString(values, text, sizeof text);
        throw AppError(
            QStringLiteral("The printer \"%1\" does not support -o %2=%3; it offers %2 %4.")
                .arg(printer, name, value, QString::fromUtf8(text).replace(QLatin1Char(','), QStringLiteral(", "))));
    }
}

PrinterOptions withoutUnsupported(
    const PrinterOptions& options, const PrinterCapabilities& offered, QStringList* dropped)
{
    // Applies the same checks as requireSupported, but drops each unsupported option instead of
    // throwing. Extra -o options are kept as they are. dropped may be null.
    PrinterOptions kept = options;
    auto drop = [dropped](const QString& what) {
        if (dropped)
            *dropped << what;
    };
    if (kept.copies && (*kept.copies < 1 || *kept.copies > offered.copiesMax)) {
        drop(QStringLiteral("%1 copies").arg(*kept.copies));
        kept.copies.reset();
    }
    if (!kept.sides.isEmpty() && !offered.sides.contains(kept.sides)) {
        drop(QStringLiteral("sides %1").arg(kept.sides));
        kept.sides.clear();
    }
    if (!kept.colorMode.isEmpty() && !offered.colorModes.contains(kept.colorMode)) {
        drop(QStringLiteral("colour mode %1").arg(kept.colorMode));
        kept.colorMode.clear();
    }
    if (kept.numberUp && !offered.numberUp.contains(*kept.numberUp)) {
        drop(QStringLiteral("%1 pages per sheet").arg(*kept.numberUp));
        kept.numberUp.reset();
    }
    if (!kept.mediaSource.isEmpty() && !offered.mediaSources.contains(kept.mediaSource)) {
        drop(QStringLiteral("paper source %1").arg(kept.mediaSource));
        kept.mediaSource.clear();
    }
    if (kept.quality && !offered.qualities.contains(*kept.quality)) {
        // An unsupported quality 5 is reported as "high quality".
        drop(QStringLiteral("%1 quality").arg(qualityName(*kept.quality)));
        kept.quality.reset();
    }
    if (!kept.pageRanges.isEmpty() && !offered.pageRanges) {
        drop(QStringLiteral("page ranges %1").arg(pageRangesText(kept.pageRanges)));
        kept.pageRanges.clear();
    }
    return kept;
}

QList<QPair<QByteArray, QByteArray>> jobOptionPairs(const PrinterOptions& options)
{
    // Extra -o options come first, then the built-in ones under their CUPS names, with every name
    // and value in UTF-8.
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const auto& [name, value] : options.extra)
        pairs.append({name.toUtf8(), value.toUtf8()});
    if (options.copies)
        pairs.append({CUPS_COPIES, QByteArray::number(*options.copies)});
    if (!options.sides.isEmpty())
        pairs.append({CUPS_SIDES, options.sides.toUtf8()});
    if (!options.colorMode.isEmpty())
        pairs.append({CUPS_PRINT_COLOR_MODE, options.colorMode.toUtf8()});
    if (options.numberUp)
        pairs.append({CUPS_NUMBER_UP, QByteArray::number(*options.numberUp)});
    // As a member of media-col: the scheduler turns that into the PPD's tray
    // choice, and passes it to an IPP printer, where a bare media-source reaches
    // neither.
    if (!options.mediaSource.isEmpty())
        pairs.append({"media-col", "{media-source=" + options.mediaSource.toUtf8() + '}'});
    // The media source goes inside media-col: "tray-2" becomes "{media-source=tray-2}".
    if (options.quality)
        pairs.append({CUPS_PRINT_QUALITY, QByteArray::number(*options.quality)});
    // Page ranges are sent as text, such as "1-3,5".
    if (!options.pageRanges.isEmpty())
        pairs.append({"page-ranges", pageRangesText(options.pageRanges).toUtf8()});
    return pairs;
}

QByteArray keepPages(const QByteArray& pdf, const QList<PageRange>& ranges)
{
    // Builds a new PDF from the 1-based pages in ranges, in the order the ranges list them. Pages
    // past the end are skipped: from a 3-page PDF, "2-5" keeps pages 2 and 3.
    try {
        QPDF source;
        source.processMemoryFile("printout", pdf.constData(), size_t(pdf.size()));
        QPDFPageDocumentHelper sourcePages(source);
        const std::vector<QPDFPageObjectHelper> pages = sourcePages.getAllPages();
        QPDF kept;
        kept.emptyPDF();
        QPDFPageDocumentHelper keptPages(kept);
        int count = 0;
        for (const PageRange& range : ranges) {
            for (int page = range.first; page <= range.last && page <= int(pages.size()); ++page) {
                // Appends each page at the end of the new document.
                keptPages.addPage(pages[size_t(page - 1)], false);
                ++count;
            }
        }
        // When no page is left, for example when every range starts after the last page, the
        // result is an empty array rather than a PDF with no pages.
        if (count == 0)
            return {};
        QPDFWriter writer(kept);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        // Any qpdf failure becomes an AppError that carries qpdf's message.
        throw AppError(QStringLiteral("The printout's pages could not be chosen: %1").arg(QString::fromUtf8(e.what())));
    }
}

PrinterOptions loadPrinterOptions(const RegistryStore& registry, const QString& queue)
{
    // An empty queue gives the defaults without reading the registry.
    PrinterOptions options;
    if (queue.isEmpty())
        return options;
    const QString key = queueKey(queue);
    // A missing value, or one that is not text, reads as empty.
    auto text = [&](const QString& name) {
        const std::optional<RegValue> value = registry.queryValue(key, name);
        return value && value->type == RegType::Sz ? value->toText() : QString();
    };
    // A non-numeric or out-of-range value leaves the option unset: copies "0" or quality "7" both
    // load as unset.
    auto number = [&](const QString& name, int low, int high) -> std::optional<int> {
        bool ok = false;
        const int value = text(name).toInt(&ok);
        return ok && value >= low && value <= high ? std::optional(value) : std::nullopt;
    };
    options.copies = number(CopiesValue, 1, 999999);
    options.sides = text(SidesValue);
    options.colorMode = text(ColorModeValue);
    options.numberUp = number(NumberUpValue, 1, 1000);
    options.mediaSource = text(MediaSourceValue);
    options.quality = number(QualityValue, 3, 5);
    // Stored ranges that do not parse load as no ranges.
    options.pageRanges = parsePageRanges(text(PageRangesValue)).value_or(QList<PageRange> {});
    return options;
}

bool savePrinterOptions(RegistryStore& registry, const QString& queue, const PrinterOptions& options)
{
    // extra is not stored. Each value is written or removed, and the result is false if any of
    // those steps failed.
    const QString key = queueKey(queue);
    bool saved = true;
    auto put = [&](const QString& name, const QString& value) {
        // The registry call runs before "&& saved", so one failure does not skip the later values.
        // Deleting a value that is already absent counts as success.
        saved = (value.isEmpty() ? (!registry.queryValue(key, name) || registry.deleteValue(key, name))
                                 : registry.setValue(key, name, RegValue::text(value)))
            && saved;
    };
    auto numberText = [](const std::optional<int>& value) { return value ? QString::number(*value) : QString(); };
    put(CopiesValue, numberText(options.copies));
    put(SidesValue, options.sides);
    put(ColorModeValue, options.colorMode);
    put(NumberUpValue, numberText(options.numberUp));
    put(MediaSourceValue, options.mediaSource);
    put(QualityValue, numberText(options.quality));
    put(PageRangesValue, pageRangesText(options.pageRanges));
    return saved;
}

} // namespace dv
