#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace dv {

class RegistryStore;

/// One span of sheets, 1-based and inclusive.
struct PageRange {
    int first = 1;
    int last = 1;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

/// "1-2,5": the spans, or nothing when the text is not such a list (a span
/// backwards, a zero, letters, spans out of order or overlapping). An empty text
/// is no list either.
std::optional<QList<PageRange>> parsePageRanges(const QString& text);
/// The spans as IPP and `lp -o page-ranges` write them: "1-2,5".
QString pageRangesText(const QList<PageRange>& ranges);

/// The job options a run asks of a printer. Whatever is unset is left to the
/// queue's own default (its lpoptions or instance), as it was before any of these
/// existed.
struct PrinterOptions {
    std::optional<int> copies;
    /// "one-sided", "two-sided-long-edge" or "two-sided-short-edge".
    QString sides;
    /// "color", "monochrome" or another print-color-mode the queue names.
    QString colorMode;
    std::optional<int> numberUp;
    /// A media-source keyword the queue names, such as "tray-1" or "manual".
    QString mediaSource;
    /// IPP print-quality: 3 draft, 4 normal, 5 high.
    std::optional<int> quality;
    /// The sheets of each entry's printout to keep.
    QList<PageRange> pageRanges;
    /// -o NAME=VALUE: any other job option, passed on as `lp -o` does.
    QList<QPair<QString, QString>> extra;

    bool isEmpty() const;
    /// Whether anything but page ranges is asked: what only a printer can do.
    bool asksPrinter() const;
    /// The options asked, as command-line options ("--copies 2, --sides ..."), for messages.
    QStringList printerOnlyNames() const;

    friend bool operator==(const PrinterOptions&, const PrinterOptions&) = default;
};

/// What a queue offers of PrinterOptions, as its *-supported attributes say.
struct PrinterCapabilities {
    int copiesMax = 1;
    QStringList sides;
    QString sidesDefault;
    QStringList colorModes;
    QString colorModeDefault;
    QList<int> numberUp;
    int numberUpDefault = 0;
    QStringList mediaSources;
    QString mediaSourceDefault;
    QList<int> qualities;
    int qualityDefault = 0;
    bool pageRanges = false;
};

/// Asks the printing system what the destination (a queue, or "queue/instance")
/// offers. Raises dv::AppError when it cannot be reached or has no such printer.
PrinterCapabilities printerCapabilities(const QString& destination);

/// Raises dv::AppError naming the values the printer supports when options ask
/// for one it does not.
void requireSupported(const PrinterOptions& options, const PrinterCapabilities& offered, const QString& printer);

/// Asks the printer what it supports and raises dv::AppError, naming what it
/// offers, when options ask for something else; -o options are checked where the
/// printer describes them, and passed on unchecked otherwise.
void requireSupportedBy(const QString& printer, const PrinterOptions& options);

/// options without what offered no longer has; the lines say what was dropped.
PrinterOptions withoutUnsupported(
    const PrinterOptions& options, const PrinterCapabilities& offered, QStringList* dropped);

/// The options as name/value pairs for cupsEncodeOptions2, the way `lp -o` gives them.
QList<QPair<QByteArray, QByteArray>> jobOptionPairs(const PrinterOptions& options);

/// "draft", "normal" or "high" for an IPP print-quality, and back (0 when unknown).
QString qualityName(int quality);
int qualityFromName(const QString& name);

/// The sheets of pdf that ranges keep, through libqpdf; empty when none is kept.
/// Raises dv::AppError when pdf cannot be read.
QByteArray keepPages(const QByteArray& pdf, const QList<PageRange>& ranges);

/// The options stored for a queue, and storing them; false when the store cannot
/// be written. Unusable values read as unset.
PrinterOptions loadPrinterOptions(const RegistryStore& registry, const QString& queue);
bool savePrinterOptions(RegistryStore& registry, const QString& queue, const PrinterOptions& options);

} // namespace dv
