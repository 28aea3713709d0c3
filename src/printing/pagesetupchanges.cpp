/*
 * Holds the page setup choices a command-line run overrides, applies them over a stored PageSetup,
 * and keeps them in a run's journal as a JSON object. Only fields that are set appear in the JSON,
 * and fromJson leaves absent keys unset, so a record written by toJson reads back as equal
 * changes. paperNamed resolves a paper name the same way for both the command line and the
 * journal.
 */
#include "pagesetupchanges.h"

#include "errors.h"

#include <QJsonArray>

namespace dv {

bool PageSetupChanges::isEmpty() const
{
    // Empty when every optional is unset, since that is what a default-constructed value holds.
    return *this == PageSetupChanges {};
}

// Each set field replaces the setup's value and each unset one keeps it; fixedBarsOnce and
// leaveOutPopUps have no field here and pass through unchanged.
PageSetup PageSetupChanges::appliedTo(PageSetup setup) const
{
    setup.paper = paper.value_or(setup.paper);
    setup.orientation = orientation.value_or(setup.orientation);
    setup.marginsMm = marginsMm.value_or(setup.marginsMm);
    setup.scalePercent = scalePercent.value_or(setup.scalePercent);
    setup.headerFooter = headerFooter.value_or(setup.headerFooter);
    setup.backgrounds = backgrounds.value_or(setup.backgrounds);
    return setup;
}

QJsonObject PageSetupChanges::toJson() const
{
    QJsonObject record;
    if (paper)
        record.insert(QStringLiteral("paper"), paper->key());
    if (orientation)
        record.insert(QStringLiteral("orientation"),
            *orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    if (marginsMm)
        record.insert(QStringLiteral("margins_mm"),
            QJsonArray {marginsMm->left(), marginsMm->top(), marginsMm->right(), marginsMm->bottom()});
    if (scalePercent)
        record.insert(QStringLiteral("scale_percent"), *scalePercent);
    if (headerFooter)
        record.insert(QStringLiteral("header_footer"), *headerFooter);
    if (backgrounds)
        record.insert(QStringLiteral("backgrounds"), *backgrounds);
    return record;
}

// Throws on a paper name Qt does not know, an orientation other than the two words, or a margin
// array that does not hold exactly four entries.
PageSetupChanges PageSetupChanges::fromJson(const QJsonObject& record)
{
    const auto unreadable = [](const QString& what) {
        return AppError(QStringLiteral("The run's journal holds a page setup that cannot be read (%1).").arg(what));
    };
    PageSetupChanges changes;
    if (record.contains(QStringLiteral("paper"))) {
        changes.paper = paperNamed(record.value(QStringLiteral("paper")).toString());
        if (!changes.paper)
            throw unreadable(QStringLiteral("paper"));
    }
    if (record.contains(QStringLiteral("orientation"))) {
        const QString orientation = record.value(QStringLiteral("orientation")).toString();
        if (orientation != QLatin1String("landscape") && orientation != QLatin1String("portrait"))
            throw unreadable(QStringLiteral("orientation"));
        changes.orientation
            = orientation == QLatin1String("landscape") ? QPageLayout::Landscape : QPageLayout::Portrait;
    }
    if (record.contains(QStringLiteral("margins_mm"))) {
        const QJsonArray margins = record.value(QStringLiteral("margins_mm")).toArray();
        if (margins.size() != 4)
            throw unreadable(QStringLiteral("margins"));
        changes.marginsMm
            = QMarginsF(margins[0].toDouble(), margins[1].toDouble(), margins[2].toDouble(), margins[3].toDouble());
    }
    if (record.contains(QStringLiteral("scale_percent")))
        changes.scalePercent = record.value(QStringLiteral("scale_percent")).toInt();
    if (record.contains(QStringLiteral("header_footer")))
        changes.headerFooter = record.value(QStringLiteral("header_footer")).toBool();
    if (record.contains(QStringLiteral("backgrounds")))
        changes.backgrounds = record.value(QStringLiteral("backgrounds")).toBool();
    return changes;
}

// The name is trimmed and compared without case, so " letter " gives Letter. Custom is never
// matched.
std::optional<QPageSize> paperNamed(const QString& name)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        const auto size = QPageSize::PageSizeId(id);
        if (size != QPageSize::Custom && QPageSize::key(size).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return QPageSize(size);
    }
    return std::nullopt;
}

QString commonPaperNames()
{
    return QStringLiteral("A3, A4, A5, B4, B5, Letter, Legal, Executive, Tabloid, Ledger, or another of Qt's page "
                          "size names such as JisB5 or Envelope10");
}

} // namespace dv
