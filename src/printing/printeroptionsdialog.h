#pragma once

#include "printeroptions.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace dv {

/// "Printer Options": copies, two-sided, colour, pages per sheet, paper source,
/// quality and page ranges, each only when the queue offers a choice of it. It
/// edits a PrinterOptions; storing them is the caller's part. Its controls carry
/// object names after their members (copiesSpin, sidesCombo, pageRangesEdit, ...),
/// which is how tests find them.
class PrinterOptionsDialog : public QDialog {
    Q_OBJECT

public:
    PrinterOptionsDialog(const QString& printer, const PrinterCapabilities& offered, const PrinterOptions& current,
        QWidget* parent = nullptr);

    /// The choices the controls show; "Printer default" leaves an option unset.
    PrinterOptions options() const;

    void accept() override;

private:
    PrinterOptions kept_;
    QSpinBox* copiesSpin_ = nullptr;
    QComboBox* sidesCombo_ = nullptr;
    QComboBox* colorCombo_ = nullptr;
    QComboBox* numberUpCombo_ = nullptr;
    QComboBox* mediaSourceCombo_ = nullptr;
    QComboBox* qualityCombo_ = nullptr;
    QLineEdit* pageRangesEdit_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace dv
