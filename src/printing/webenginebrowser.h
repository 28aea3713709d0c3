#pragma once

#include "pagerender.h"
#include "pagesetupchanges.h"
#include "pagesource.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QWebEngineProfile;
class QStackedWidget;

namespace dv
{

class EnginePage;
class RegistryStore;
class RendererWatchdog;

/// The real page source: a pool of Qt WebEngine pages, each bound for life to a view
/// of its own; render() lays a page out for the default printer's paper (or the page
/// setup's) and gives a vector PDF with its header and footer.
/// Nothing a page does can open a window or a prompt: dialogs, permission and
/// login requests, file choosers, downloads, new windows and bad certificates are
/// all answered "no" without asking anyone, so an unattended run never stops.
class WebEngineBrowser : public PageSource
{
    Q_OBJECT

public:
    /// settings: the store whose page setup render() follows, read afresh each
    /// time; without one, the default printer's set-up. profile: the browsing
    /// session's, which must outlive this; without one, a profile off the record.
    explicit WebEngineBrowser(
        QWidget* parent = nullptr, RegistryStore* settings = nullptr, QWebEngineProfile* profile = nullptr);
    ~WebEngineBrowser() override;

    void setPageCount(int count) override;
    int pageCount() const override { return pageCount_; }
    QWidget* widget() override;
    void load(int page, const QString& address) override;
    void stopLoading(int page) override;
    void show(int page) override;
    void render(int page) override;
    void release(int page) override;
    bool lost(int page) const override;

    /// How long render() waits for the page's render process to answer before it takes
    /// it for hung and ends it; a process that answers gets this and a share per
    /// sheet of the page for the PDF itself.
    void setRenderTimeoutMs(int ms) { renderTimeoutMs_ = ms; }
    /// A run's own changes to the stored page setup, for the pages it prints.
    void setPageSetupChanges(const PageSetupChanges& changes);
    /// How long each page may take to become ready after its delay, and what it must show.
    void setReadiness(const ReadinessOptions& readiness) { readiness_ = readiness; }

    /// The URL the engine loads for a page-list entry: a URL as written, anything
    /// else as a local path (relative ones against the working folder).
    static QUrl urlForAddress(const QString& address);

    /// Whether a page was left because the engine never finished printing it. The
    /// engine then cannot be closed without ending the program abnormally: neither
    /// that page nor its profile may be deleted, and the program ends without closing
    /// the engine (see leaveIfEngineHeld()).
    static bool pagesLeftPrinting();

private:
    EnginePage& page(int index) const;
    void addPage();
    void connectPage(int index);
    // Puts a fresh page in place of one the engine still prints, which is left.
    void replaceIfPrinting(int index);
    // Lays every page out at the width it prints at, as far as the page setup is known.
    void fitPagesToSheet();

    QWebEngineProfile* profile_ = nullptr;
    QPointer<QStackedWidget> stack_;
    std::unique_ptr<RendererWatchdog> watchdog_;
    std::vector<std::unique_ptr<EnginePage>> pages_;
    int pageCount_ = 0;
    int renderTimeoutMs_ = 30000;
    // The CSS width the pages are laid out at.
    int layoutWidth_ = 0;
    RegistryStore* settings_ = nullptr;
    PageSetupChanges pageSetupChanges_;
    ReadinessOptions readiness_;
    // The default printer's set-up, asked once a run, while its first page loads.
    PrinterDefaults printerDefaults_;
    // The printer's set-up as last asked, while a new answer is on its way.
    std::optional<PageSetup> lastPrinterDefaults_;
};

} // namespace dv
