/*
 * Reads and writes the page setup as values under one registry key, takes its defaults from the
 * default printer, and turns a setup into the sheet layout and CSS viewport used for printing. A
 * caller builds defaults with defaultPageSetup, overlays stored choices with loadPageSetup, and
 * hands the result to sheetLayout or printViewport. savePageSetup writes only what differs from
 * those defaults, so untouched choices keep following the printer. marginsFit is the one room rule
 * shared by loading and the dialog. offeredPaperSizes feeds the dialog's paper list.
 */
#include "pagesetup.h"

#include "cupsjob.h"
#include "pdfstamp.h"
#include "registry.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>
#include <optional>

namespace dv {

namespace {

// Value names under PageSetupKey. Margins are kept in hundredths of a millimetre.
const QString PaperValue = QStringLiteral("PaperSize");
const QString OrientationValue = QStringLiteral("Orientation");
// Indexed 0 to 3 as left, top, right, bottom, the same order marginSide and the margins array in
// loadPageSetup use.
const QString MarginValues[4] = {QStringLiteral("MarginLeft"), QStringLiteral("MarginTop"),
    QStringLiteral("MarginRight"), QStringLiteral("MarginBottom")};
const QString HeaderFooterValue = QStringLiteral("HeadersAndFooters");
const QString BackgroundsValue = QStringLiteral("Backgrounds");
const QString FixedBarsOnceValue = QStringLiteral("FixedBarsOnce");
const QString LeaveOutPopUpsValue = QStringLiteral("LeaveOutPopUps");
const QString ScaleValue = QStringLiteral("Scale");

// No paper is this wide; a margin beyond it is a damaged value.
constexpr quint32 MaxMarginHundredthsMm = 100000;

QString key()
{
    return QString::fromLatin1(PageSetupKey);
}

// Gives nullopt for a missing value, a value of another type, or data that is not exactly four
// bytes, so callers treat all three as absent.
std::optional<quint32> dwordValue(const RegistryStore& registry, const QString& name)
{
    const std::optional<RegValue> value = registry.queryValue(key(), name);
    if (!value || value->type != RegType::Dword || value->data.size() != 4)
        return std::nullopt;
    return value->toDword();
}

// Only 0 and 1 count; a stored 2 gives nullopt, which leaves the caller's default in place rather
// than reading it as true.
std::optional<bool> switchValue(const RegistryStore& registry, const QString& name)
{
    const std::optional<quint32> value = dwordValue(registry, name);
    if (!value || *value > 1)
        return std::nullopt;
    return *value == 1;
}

// Linear, case-insensitive search over every Qt page size id, so "a4" and "A4" both give A4.
// Custom is skipped because its key names no fixed size. Unlike paperNamed, the text is not
// trimmed.
std::optional<QPageSize> paperForKey(const QString& text)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        const auto size = QPageSize::PageSizeId(id);
        if (size != QPageSize::Custom && QPageSize::key(size).compare(text, Qt::CaseInsensitive) == 0)
            return QPageSize(size);
    }
    return std::nullopt;
}

// side must be 0 to 3; it picks from the sides in MarginValues order.
qreal marginSide(const QMarginsF& m, int side)
{
    const qreal sides[4] = {m.left(), m.top(), m.right(), m.bottom()};
    return sides[side];
}

// Rounds to the nearest hundredth as stored: 6.35 mm gives 635, and 6.354 mm also gives 635.
quint32 hundredths(qreal mm)
{
    return quint32(qRound(mm * 100));
}

// Writes the value when it differs from the default, removes it otherwise.
bool storeOrForget(RegistryStore& registry, const QString& name, bool differs, const RegValue& value)
{
    if (differs)
        return registry.setValue(key(), name, value);
    // Removes only a value that is present, so a value that was never written counts as success
    // without touching the store.
    if (registry.queryValue(key(), name))
        return registry.deleteValue(key(), name);
    return true;
}

} // namespace

PageSetup pageSetupFromPrinter(const QPageLayout& printerLayout)
{
    PageSetup setup;
    setup.paper = printerLayout.pageSize();
    setup.orientation = printerLayout.orientation();
    setup.marginsMm = printerLayout.margins(QPageLayout::Millimeter);
    return setup;
}

// Each branch builds only paper, orientation and margins; every other field stays at the PageSetup
// default.
PageSetup defaultPageSetup()
{
    // Qt's print support asks the scheduler with no bound of its own: when it does
    // not answer, plain A4 stands in, and handing the page over ends the run.
    if (schedulerKeepsSilent())
        return pageSetupFromPrinter(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    // The default printer as Qt's print support knows it (CUPS' default destination).
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    return pageSetupFromPrinter(printer.pageLayout());
}

// The paper is turned for landscape before the check. Example: A4 portrait is 210 mm wide, so left
// and right of 90 mm each leave exactly 30 mm and fit, while 91 mm each do not; in landscape the
// width is 297 mm.
bool marginsFit(const QPageSize& paper, QPageLayout::Orientation orientation, const QMarginsF& marginsMm)
{
    QSizeF size = paper.size(QPageSize::Millimeter);
    if (orientation == QPageLayout::Landscape)
        size.transpose();
    return marginsMm.left() >= 0 && marginsMm.top() >= 0 && marginsMm.right() >= 0 && marginsMm.bottom() >= 0
        && size.width() - marginsMm.left() - marginsMm.right() >= MinContentMm
        && size.height() - marginsMm.top() - marginsMm.bottom() >= MinContentMm;
}

// Paper and orientation are read before the margins because the margins are checked against them.
// Each value that is missing or out of range keeps the value from defaults, so the result is
// always usable.
PageSetup loadPageSetup(const RegistryStore& registry, const PageSetup& defaults)
{
    PageSetup setup = defaults;
    // Only a text value counts, and a name that matches no Qt page size is ignored, keeping the
    // default paper.
    if (const std::optional<RegValue> paper = registry.queryValue(key(), PaperValue);
        paper && paper->type == RegType::Sz) {
        if (const std::optional<QPageSize> size = paperForKey(paper->toText()))
            setup.paper = *size;
    }
    if (const std::optional<quint32> orientation = dwordValue(registry, OrientationValue);
        orientation && *orientation <= 1)
        setup.orientation = *orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;

    // The margins go together: one unusable value and all four stay at their default.
    qreal margins[4];
    // The loop stops at the first side that is missing, of the wrong type or over 1000 mm.
    // Example: a stored MarginLeft of 1250 reads as 12.5 mm.
    bool stored = true;
    for (int side = 0; side < 4 && stored; ++side) {
        const std::optional<quint32> value = dwordValue(registry, MarginValues[side]);
        stored = value && *value <= MaxMarginHundredthsMm;
        margins[side] = stored ? *value / 100.0 : 0;
    }
    // Stored margins that fit no content box on the chosen paper are dropped and the default
    // margins stay.
    if (stored) {
        const QMarginsF mm(margins[0], margins[1], margins[2], margins[3]);
        if (marginsFit(setup.paper, setup.orientation, mm))
            setup.marginsMm = mm;
    }
    // Stored paper with default margins may still leave no room: the paper goes too.
    if (!marginsFit(setup.paper, setup.orientation, setup.marginsMm)) {
        // Paper, orientation and margins fall back together, since the defaults are taken as a set
        // that fits.
        setup.paper = defaults.paper;
        setup.orientation = defaults.orientation;
        setup.marginsMm = defaults.marginsMm;
    }

    if (const std::optional<bool> on = switchValue(registry, HeaderFooterValue))
        setup.headerFooter = *on;
    if (const std::optional<bool> on = switchValue(registry, BackgroundsValue))
        setup.backgrounds = *on;
    if (const std::optional<bool> on = switchValue(registry, FixedBarsOnceValue))
        setup.fixedBarsOnce = *on;
    if (const std::optional<bool> on = switchValue(registry, LeaveOutPopUpsValue))
        setup.leaveOutPopUps = *on;
    // Accepts 0 for fit to width or 10 to 400; a stored 5 or 500 is ignored and the default scale
    // stays.
    if (const std::optional<quint32> scale = dwordValue(registry, ScaleValue);
        scale && (*scale == 0 || (*scale >= MinScalePercent && *scale <= MaxScalePercent)))
        setup.scalePercent = int(*scale);
    return setup;
}

// Every value is attempted even after an earlier write fails, because each call stands before the
// && ok; the result is false if any one failed.
bool savePageSetup(RegistryStore& registry, const PageSetup& setup, const PageSetup& defaults)
{
    bool ok = storeOrForget(registry, PaperValue, !(setup.paper == defaults.paper), RegValue::text(setup.paper.key()));
    ok = storeOrForget(registry, OrientationValue, setup.orientation != defaults.orientation,
             RegValue::dword(setup.orientation == QPageLayout::Landscape ? 1 : 0))
        && ok;
    // Compared as stored, so a difference too small to keep does not count.
    bool marginsDiffer = false;
    // Example: 10.001 mm and 10 mm both store as 1000, so they count as equal.
    for (int side = 0; side < 4; ++side)
        marginsDiffer = marginsDiffer
            || hundredths(marginSide(setup.marginsMm, side)) != hundredths(marginSide(defaults.marginsMm, side));
    // All four margins are written or all four removed together, matching loadPageSetup, which
    // accepts them only as a set.
    for (int side = 0; side < 4; ++side)
        ok = storeOrForget(registry, MarginValues[side], marginsDiffer,
                 RegValue::dword(hundredths(marginSide(setup.marginsMm, side))))
            && ok;
    ok = storeOrForget(registry, HeaderFooterValue, setup.headerFooter != defaults.headerFooter,
             RegValue::dword(setup.headerFooter ? 1 : 0))
        && ok;
    ok = storeOrForget(registry, BackgroundsValue, setup.backgrounds != defaults.backgrounds,
             RegValue::dword(setup.backgrounds ? 1 : 0))
        && ok;
    ok = storeOrForget(registry, FixedBarsOnceValue, setup.fixedBarsOnce != defaults.fixedBarsOnce,
             RegValue::dword(setup.fixedBarsOnce ? 1 : 0))
        && ok;
    ok = storeOrForget(registry, LeaveOutPopUpsValue, setup.leaveOutPopUps != defaults.leaveOutPopUps,
             RegValue::dword(setup.leaveOutPopUps ? 1 : 0))
        && ok;
    ok = storeOrForget(registry, ScaleValue, setup.scalePercent != defaults.scalePercent,
             RegValue::dword(quint32(setup.scalePercent)))
        && ok;
    return ok;
}

// Millimetres become points at 72 per 25.4 mm, so a 10 mm margin is about 28.35 pt.
QPageLayout sheetLayout(const PageSetup& setup)
{
    QMarginsF points = setup.marginsMm * (72.0 / 25.4);
    if (setup.headerFooter) {
        // The header and footer live in the margins, never over the content.
        points.setTop(std::max(points.top(), HeaderFooterBandPt));
        points.setBottom(std::max(points.bottom(), HeaderFooterBandPt));
    }
    return QPageLayout(setup.paper, setup.orientation, points, QPageLayout::Point);
}

// A scale of 0 (fit to width) lays out at 100 %. Example: A4 portrait is about 595 pt wide; with
// no margins at 100 % that is 595 / 0.75, about 793 CSS pixels, and at 50 % the divisor is 0.375,
// giving about 1587.
QSize printViewport(const PageSetup& setup)
{
    const double scale = setup.scalePercent > 0 ? setup.scalePercent / 100.0 : 1.0;
    const QSizeF content = sheetLayout(setup).paintRect(QPageLayout::Point).size() / (PointsPerCssPixel * scale);
    // Fractions are dropped, and each side is at least 1 pixel, even for a zero-sized content box.
    return QSize(std::max(1, int(std::floor(content.width()))), std::max(1, int(std::floor(content.height()))));
}

QList<QPageSize> offeredPaperSizes(const QPageSize& current)
{
    QList<QPageSize> sizes;
    // Skips invalid sizes and any size already listed, so the first place a size appears is the
    // one kept.
    auto add = [&sizes](const QPageSize& size) {
        if (size.isValid() && !sizes.contains(size))
            sizes << size;
    };
    for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::Letter,
             QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
        add(QPageSize(id));
    // The printer is not queried when the scheduler does not answer, for the same reason
    // defaultPageSetup skips it.
    if (!schedulerKeepsSilent())
        for (const QPageSize& size : QPrinterInfo::defaultPrinter().supportedPageSizes())
            if (size.id() != QPageSize::Custom)
                add(size);
    // Added last, so the current paper is offered even when neither list holds it.
    add(current);
    return sizes;
}

} // namespace dv
