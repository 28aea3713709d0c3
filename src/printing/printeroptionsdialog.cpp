/*
 * Builds a dialog that shows only the printer options a queue offers a choice of, with the current
 * values selected, and turns the controls back into a PrinterOptions. The constructor adds a
 * control only where the capabilities leave a choice (more than one listed value, copies above 1,
 * page ranges when offered), and each list starts with a "Printer default" entry that means unset.
 * options() starts from the options the dialog was given and overwrites only the fields that have
 * a control, so options the queue offers no choice of pass through unchanged. accept() keeps the
 * dialog open while the page-range text is neither blank nor a valid list, and says why in a
 * plain-text label.
 */
#include "printeroptionsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dv {

namespace {

// Sets both the object name, which is how the control is found, and the accessible name, then
// returns the same widget so that creating and naming it fit in one expression.
template <class T> T* named(T* widget, const char* objectName, const QString& accessibleName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A keyword as a person reads it: "two-sided-long-edge" as "Two sided long edge".
// The printer names its trays; what it says is shown as text, never as markup.
QString readable(const QString& keyword)
{
    // Fixed texts for the common keywords; any other keyword falls through to the generic rewrite
    // below.
    static const std::pair<const char*, const char*> known[] = {
        {"one-sided", "One-sided"},
        {"two-sided-long-edge", "Two-sided, long edge (book)"},
        {"two-sided-short-edge", "Two-sided, short edge (flip)"},
        {"color", "Colour"},
        {"monochrome", "Black and white"},
        {"auto", "Automatic"},
    };
    for (const auto& [k, text] : known)
        if (keyword == QLatin1String(k))
            return QString::fromLatin1(text);
    // Dashes become spaces and the first letter is raised, so "tray-1" becomes "Tray 1"; an empty
    // keyword stays empty, which defaultText then shows as a bare "Printer default".
    QString text = keyword;
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Text of the first entry of each list: "Printer default" alone when the default is not known,
// otherwise, for example, "Printer default (One-sided)".
QString defaultText(const QString& shown)
{
    return shown.isEmpty() ? QStringLiteral("Printer default") : QStringLiteral("Printer default (%1)").arg(shown);
}

} // namespace

PrinterOptionsDialog::PrinterOptionsDialog(
    const QString& printer, const PrinterCapabilities& offered, const PrinterOptions& current, QWidget* parent)
    : QDialog(parent)
    , kept_(current)
{
    setObjectName(QStringLiteral("printerOptionsDialog"));
    setWindowTitle(QStringLiteral("Printer Options"));
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Options for the printer \"%1\":").arg(printer), this);
    heading->setObjectName(QStringLiteral("printerLabel"));
    // Plain text, so a printer name that holds markup characters shows exactly as it is written.
    heading->setTextFormat(Qt::PlainText);
    column->addWidget(heading);
    auto* form = new QFormLayout();
    column->addLayout(form);
    auto addRow = [this, form](const QString& label, QWidget* field) {
        auto* text = new QLabel(label, this);
        // The buddy lets the & mnemonic in each label move focus to its field.
        text->setBuddy(field);
        form->addRow(text, field);
    };
    // A combo box of the choices offered, the printer's default first; only when
    // there is a choice to make.
    auto choices = [this, &addRow](const char* objectName, const QString& label, const QString& accessible,
                       const QStringList& values, const QStringList& texts, const QString& defaultShown,
                       const QString& chosen) -> QComboBox* {
        // Fewer than two values leaves nothing to choose, so no combo is made and its member stays
        // null; options() then keeps the current value.
        if (values.size() < 2)
            return nullptr;
        auto* combo = named(new QComboBox(this), objectName, accessible);
        // The default entry carries an empty string as its data, which options() stores as an
        // empty keyword, or, for numbers, reads as unset.
        combo->addItem(defaultText(defaultShown), QString());
        for (qsizetype i = 0; i < values.size(); ++i)
            combo->addItem(texts.at(i), values.at(i));
        // A current value the queue no longer lists, or an empty one, is not found, so the default
        // entry is shown instead; accepting then clears that option.
        const int at = combo->findData(chosen);
        combo->setCurrentIndex(at < 0 ? 0 : at);
        addRow(label, combo);
        return combo;
    };
    auto readableAll = [](const QStringList& values) {
        QStringList texts;
        for (const QString& value : values)
            texts << readable(value);
        return texts;
    };

    // A maximum of 1 leaves no choice, so no spin box is made and copies stays as it was.
    if (offered.copiesMax > 1) {
        copiesSpin_ = named(new QSpinBox(this), "copiesSpin", QStringLiteral("Copies"));
        // The range starts at 0 so that the special value text can stand for the printer's
        // default.
        copiesSpin_->setRange(0, offered.copiesMax);
        // 0 leaves the number to the printer's own setting.
        copiesSpin_->setSpecialValueText(defaultText(QString()));
        copiesSpin_->setValue(current.copies.value_or(0));
        addRow(QStringLiteral("&Copies:"), copiesSpin_);
    }
    sidesCombo_ = choices("sidesCombo", QStringLiteral("&Two-sided:"), QStringLiteral("Two-sided printing"),
        offered.sides, readableAll(offered.sides), readable(offered.sidesDefault), current.sides);
    colorCombo_ = choices("colorCombo", QStringLiteral("Co&lour:"), QStringLiteral("Colour or black and white"),
        offered.colorModes, readableAll(offered.colorModes), readable(offered.colorModeDefault), current.colorMode);
    // Pages-per-sheet values go into the combo as strings, for example 2 as data "2" shown as "2
    // pages per sheet", and options() parses them back into numbers.
    QStringList numbers;
    QStringList numberTexts;
    for (int n : offered.numberUp) {
        numbers << QString::number(n);
        numberTexts << (n == 1 ? QStringLiteral("1 page per sheet") : QStringLiteral("%1 pages per sheet").arg(n));
    }
    // A numberUpDefault of 0 means the default is unknown and gives a bare "Printer default"; an
    // unset current numberUp gives an empty string, which matches the default entry.
    numberUpCombo_ = choices("numberUpCombo", QStringLiteral("Pages per &sheet:"), QStringLiteral("Pages per sheet"),
        numbers, numberTexts, offered.numberUpDefault > 0 ? QString::number(offered.numberUpDefault) : QString(),
        current.numberUp ? QString::number(*current.numberUp) : QString());
    mediaSourceCombo_ = choices("mediaSourceCombo", QStringLiteral("Paper so&urce:"), QStringLiteral("Paper source"),
        offered.mediaSources, readableAll(offered.mediaSources), readable(offered.mediaSourceDefault),
        current.mediaSource);
    QStringList qualities;
    QStringList qualityTexts;
    // Each quality is shown through its name, for example 4 as "Normal", while its data stays the
    // number as text.
    for (int q : offered.qualities) {
        qualities << QString::number(q);
        qualityTexts << readable(qualityName(q));
    }
    // A qualityDefault of 0 means no default is known, so the default entry shows no name.
    qualityCombo_ = choices("qualityCombo", QStringLiteral("&Quality:"), QStringLiteral("Print quality"), qualities,
        qualityTexts, offered.qualityDefault ? readable(qualityName(offered.qualityDefault)) : QString(),
        current.quality ? QString::number(*current.quality) : QString());
    if (offered.pageRanges) {
        pageRangesEdit_ = named(new QLineEdit(this), "pageRangesEdit", QStringLiteral("Page ranges"));
        pageRangesEdit_->setPlaceholderText(QStringLiteral("All pages, or such as 1-2,5"));
        pageRangesEdit_->setToolTip(QStringLiteral("The sheets of each entry's printout to print, such as 1-2,5"));
        // The stored spans are shown in the same "1-2,5" form that parsePageRanges reads back in
        // options() and accept().
        pageRangesEdit_->setText(pageRangesText(current.pageRanges));
        addRow(QStringLiteral("Page &ranges:"), pageRangesEdit_);
    }
    // No rows means no control was added, for example for a queue with copiesMax 1, fewer than two
    // values in every list and no page ranges.
    if (form->rowCount() == 0) {
        auto* none = new QLabel(QStringLiteral("This printer offers no options to choose."), this);
        none->setObjectName(QStringLiteral("noOptionsLabel"));
        column->addWidget(none);
    }
    // Hidden until accept() finds page-range text that does not parse.
    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName(QStringLiteral("problemLabel"));
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    problemLabel_->hide();
    column->addWidget(problemLabel_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName(QStringLiteral("printerOptionsButtons"));
    column->addWidget(buttons_);
    // Connected through the virtual QDialog::accept, so OK goes through this class's accept() and
    // its page-range check.
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PrinterOptions PrinterOptionsDialog::options() const
{
    // What the queue offers no choice of stays as it was.
    PrinterOptions chosen = kept_;
    // A missing combo leaves the field as it was kept; the default entry's empty data writes an
    // empty keyword, which means unset.
    auto text = [](const QComboBox* combo, QString* out) {
        if (combo)
            *out = combo->currentData().toString();
    };
    // Data that does not parse as an integer, which is only the default entry's empty string here,
    // makes the option unset; "4" gives 4.
    auto number = [](const QComboBox* combo, std::optional<int>* out) {
        if (!combo)
            return;
        bool ok = false;
        const int n = combo->currentData().toString().toInt(&ok);
        *out = ok ? std::optional(n) : std::nullopt;
    };
    // 0 is the "Printer default" value of the spin box and maps to unset.
    if (copiesSpin_)
        chosen.copies = copiesSpin_->value() > 0 ? std::optional(copiesSpin_->value()) : std::nullopt;
    text(sidesCombo_, &chosen.sides);
    text(colorCombo_, &chosen.colorMode);
    number(numberUpCombo_, &chosen.numberUp);
    text(mediaSourceCombo_, &chosen.mediaSource);
    number(qualityCombo_, &chosen.quality);
    // Text that does not parse gives no ranges, which means every sheet; accept() stops the dialog
    // from closing on such text unless it is blank.
    if (pageRangesEdit_)
        chosen.pageRanges = parsePageRanges(pageRangesEdit_->text()).value_or(QList<PageRange> {});
    return chosen;
}

void PrinterOptionsDialog::accept()
{
    // Blank or whitespace-only text passes, since it means every sheet; only other text that
    // parsePageRanges rejects keeps the dialog open.
    if (pageRangesEdit_ && !pageRangesEdit_->text().trimmed().isEmpty() && !parsePageRanges(pageRangesEdit_->text())) {
        // The label is plain text, so the input quoted in it is never read as markup.
        problemLabel_->setText(
            QStringLiteral("Page ranges are sheet numbers from 1 in rising order, such as 1-2,5; \"%1\" is not.")
                .arg(pageRangesEdit_->text()));
        problemLabel_->show();
        // Focus and selection put the rejected text ready to be typed over; returning before
        // QDialog::accept leaves the dialog open.
        pageRangesEdit_->setFocus();
        pageRangesEdit_->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace dv
