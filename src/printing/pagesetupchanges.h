#pragma once

#include "pagesetup.h"

#include <QJsonObject>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <optional>

namespace dv {

/// What a run from the command line changes of the stored page setup, for that
/// run alone; whatever is unset stays as stored.
struct PageSetupChanges {
    std::optional<QPageSize> paper;
    std::optional<QPageLayout::Orientation> orientation;
    /// Left, top, right and bottom, in millimetres, as PageSetup keeps them.
    std::optional<QMarginsF> marginsMm;
    /// 0 for "fit to the paper's width", else a percentage.
    std::optional<int> scalePercent;
    std::optional<bool> headerFooter;
    std::optional<bool> backgrounds;

    bool isEmpty() const;
    PageSetup appliedTo(PageSetup setup) const;

    /// As a run's journal keeps them, and read back; a record that cannot be read
    /// raises dv::AppError.
    QJsonObject toJson() const;
    static PageSetupChanges fromJson(const QJsonObject& record);

    friend bool operator==(const PageSetupChanges&, const PageSetupChanges&) = default;
};

/// The paper called name ("A4", "letter", "Legal"...), as Qt's page sizes name them.
std::optional<QPageSize> paperNamed(const QString& name);
/// The common paper names, for messages that say what may be given.
QString commonPaperNames();

} // namespace dv
