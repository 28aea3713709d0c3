// "Printer Options...": copies, two-sided, colour, pages per sheet, paper source,
// quality and page ranges, kept per printer queue.
#include "mainwindow.h"

#include "cupsjob.h"
#include "dialogs.h"
#include "errordialog.h"
#include "errors.h"
#include "printeroptionsdialog.h"
#include "printoutshape.h"
#include "services.h"
#include "webenginebrowser.h"

#include <QBoxLayout>
#include <QPushButton>

void MainWindow::buildPrinterOptionsButton(QBoxLayout* row)
{
    printerOptionsButton_ = new QPushButton(QStringLiteral("Printer Optio&ns..."), printPanel_);
    printerOptionsButton_->setObjectName(QStringLiteral("printerOptionsButton"));
    printerOptionsButton_->setAccessibleName(QStringLiteral("Printer Options"));
    printerOptionsButton_->setToolTip(
        QStringLiteral("Copies, two-sided, colour, pages per sheet, paper source, quality and page ranges for the "
                       "printer chosen under \"Print to\""));
    printerOptionsButton_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(printerOptionsButton_);
}

// The button wiring and the start-up check of stored options; neither is needed by an unattended
// window.
void MainWindow::connectPrinterOptionsHandlers()
{
    connect(printerOptionsButton_, &QPushButton::clicked, this, dv::guarded([this] { openPrinterOptions(); }));
    if (!parts_.unattended)
        noteUnofferedPrinterOptions();
}

// Compares the options stored for the chosen queue with what the printer offers now. Unsupported
// values are dropped, the rest is saved, and the drop is noted. If "two-sided" is dropped on queue
// "q", the note reads "The printer "q" no longer offers two-sided; its default is used."
void MainWindow::noteUnofferedPrinterOptions()
{
    QString queue;
    dv::PrinterCapabilities offered;
    try {
        queue = printerQueue(destination_.chosen);
        // PDF outputs have no queue, so there is nothing to check.
        if (queue.isEmpty())
            return;
        offered = dv::printerCapabilities(queue);
    } catch (const dv::AppError&) {
        return; // out of reach now: looked at again when the options are opened
    }
    QStringList dropped;
    const dv::PrinterOptions kept
        = dv::withoutUnsupported(dv::loadPrinterOptions(services_.registry, queue), offered, &dropped);
    if (dropped.isEmpty())
        return;
    // The note shows whether or not this save succeeds.
    dv::savePrinterOptions(services_.registry, queue, kept);
    setStatusText(QStringLiteral("The printer \"%1\" no longer offers %2; %3 used.")
                      .arg(queue, dropped.join(QStringLiteral(", ")),
                          dropped.size() == 1 ? QStringLiteral("its default is") : QStringLiteral("its defaults are")));
}

QString MainWindow::printerQueue(const dv::PrintDestination& destination) const
{
    // A named printer is its own queue. The default printer is asked for each call, so a changed
    // default is followed, and that question may raise dv::AppError. Both PDF kinds give an empty
    // queue.
    switch (destination.kind) {
    case dv::PrintDestination::Kind::Printer:
        return destination.target;
    case dv::PrintDestination::Kind::DefaultPrinter:
        return dv::defaultPrinterName();
    case dv::PrintDestination::Kind::PdfFolder:
    case dv::PrintDestination::Kind::PdfFile:
        break;
    }
    return {};
}

dv::PrinterOptions MainWindow::printerOptionsForRun(
    const dv::PrintDestination& destination, const std::optional<dv::RunContinuation>& continuation) const
{
    // A continued run prints with the options its journal recorded, even if the stored ones
    // changed since.
    if (continuation)
        return dv::journalPrinterOptions(continuation->journal.settings);
    QString queue;
    try {
        queue = printerQueue(destination);
    } catch (const dv::AppError&) {
        return {}; // no default printer: the run says so with its first page
    }
    return dv::loadPrinterOptions(services_.registry, queue);
}

void MainWindow::openPrinterOptions()
{
    // A run waits on a modal dialog; its pages would stop until the dialog closed.
    if (commandRunning_) {
        services_.dialogs.beep();
        return;
    }
    // An AppError from asking for the default printer is not caught here and leaves this method.
    const QString queue = printerQueue(destination_.chosen);
    if (queue.isEmpty()) {
        services_.dialogs.messageBox(this,
            QStringLiteral("Printer options are for printers. Choose a printer under \"Print to\" first."),
            windowTitle(), dv::MB_ICONINFORMATION);
        return;
    }
    const dv::PrinterCapabilities offered = dv::printerCapabilities(queue);
    // The dialog starts from the stored options minus those the printer no longer offers. Passing
    // nullptr means no list of the dropped ones is wanted.
    dv::PrinterOptionsDialog dialog(queue, offered,
        dv::withoutUnsupported(dv::loadPrinterOptions(services_.registry, queue), offered, nullptr), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A cancelled dialog returns above and leaves the stored options untouched.
    if (!dv::savePrinterOptions(services_.registry, queue, dialog.options()))
        throw dv::AppError(QStringLiteral("The printer options could not be saved."));
}

void MainWindow::useRunPageSetup(const std::optional<dv::RunContinuation>& continuation)
{
    // Only a WebEngineBrowser page source takes page setup changes. Without a continuation, it
    // gets empty changes, which drops those of an earlier continued run.
    if (auto* browser = dynamic_cast<dv::WebEngineBrowser*>(pageSource_.get()))
        browser->setPageSetupChanges(
            continuation ? dv::journalPageSetupChanges(continuation->journal.settings) : dv::PageSetupChanges {});
}

dv::PageSetup MainWindow::pageSetupOfStoppedRun(const dv::JournalContents& stopped) const
{
    // The options it printed with are read again when it starts: one that cannot
    // be read refuses the continuation here, before anything is under way.
    (void)dv::journalPrinterOptions(stopped.settings);
    // The journal's changes are applied on top of the page setup stored now, loaded with a
    // default-constructed dv::PageSetup passed in.
    return dv::journalPageSetupChanges(stopped.settings)
        .appliedTo(dv::loadPageSetup(services_.registry, dv::PageSetup {}));
}
