#include "webenginebrowser.h"

#include "enginepage.h"
#include "errors.h"
#include "offthread.h"
#include "pagesetup.h"
#include "printinglog.h"
#include "printrun.h"
#include "rendererwatchdog.h"

#include <QDir>

#include <algorithm>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace dv
{

WebEngineBrowser::WebEngineBrowser(QWidget* parent, RegistryStore* settingsStore, QWebEngineProfile* profile)
    : PageSource(parent)
    , settings_(settingsStore)
{
    profile_ = profile;
    if (!profile_) {
        // Off the record: no cookies, cache or history outlive the run or leak between users.
        profile_ = new QWebEngineProfile(this);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
        qCInfo(lcPrinting) << "download refused:" << shownEntry(download->url().toString());
        download->cancel();
    });
    watchdog_ = std::make_unique<RendererWatchdog>();

    stack_ = new QStackedWidget(parent);
    stack_->setObjectName(QStringLiteral("browserStack"));
    // Every page is shown, the current one on top: a page out of sight gets its timers
    // in batches and no animation frames, and its lazy content never comes.
    static_cast<QStackedLayout*>(stack_->layout())->setStackingMode(QStackedLayout::StackAll);
    setPageCount(1);
    stack_->setCurrentWidget(pages_.front()->view());
    if (!parent) {
        // Without a window to show the pages in, they are shown where no one sees them.
        stack_->setAttribute(Qt::WA_DontShowOnScreen);
        stack_->show();
    }
}

namespace
{

// Pages left while the engine printed them, for the life of the program.
int pagesLeft = 0;

// Lets go of the slot's page when the engine still prints it; true when it did.
bool leaveIfPrinting(std::unique_ptr<EnginePage>& slot)
{
    if (!slot->printUnderWay())
        return false;
    slot->abandon();
    // Kept for the life of the program, on purpose.
    (void)slot.release();
    ++pagesLeft;
    return true;
}

} // namespace

bool WebEngineBrowser::pagesLeftPrinting()
{
    return pagesLeft > 0;
}

WebEngineBrowser::~WebEngineBrowser()
{
    if (printerDefaults_.isValid())
        printerDefaults_.waitForFinished();
    // The pages must go before their profile, except those the engine still prints.
    while (!pages_.empty()) {
        leaveIfPrinting(pages_.back());
        pages_.pop_back();
    }
    if (pagesLeftPrinting() && profile_ && profile_->parent() == this)
        profile_->setParent(nullptr);
    // Its questions to a page left behind die with it.
    watchdog_.reset();
}

void WebEngineBrowser::replaceIfPrinting(int index)
{
    std::unique_ptr<EnginePage>& slot = pages_[size_t(index)];
    const bool shown = stack_ && stack_->currentWidget() == slot->view();
    if (!leaveIfPrinting(slot))
        return;
    slot = std::make_unique<EnginePage>(profile_, stack_, *watchdog_, this);
    connectPage(index);
    slot->setLayoutWidth(layoutWidth_);
    if (shown)
        stack_->setCurrentWidget(slot->view());
}

void WebEngineBrowser::addPage()
{
    pages_.push_back(std::make_unique<EnginePage>(profile_, stack_, *watchdog_, this));
    connectPage(int(pages_.size()) - 1);
}

void WebEngineBrowser::connectPage(int index)
{
    EnginePage* page = pages_[size_t(index)].get();
    connect(page, &EnginePage::navigateError, this, [this, index](const QString& url) { emit navigateError(index, url); });
    connect(page, &EnginePage::loaded, this, [this, index] { emit loaded(index); });
    connect(page, &EnginePage::rendered, this,
        [this, index](const RenderedPage& printed) { emit rendered(index, printed); });
    connect(page, &EnginePage::renderFailed, this,
        [this, index](const QString& message, bool wholeRun) { emit renderFailed(index, message, wholeRun); });
}

void WebEngineBrowser::setPageCount(int count)
{
    count = std::max(count, 1);
    while (int(pages_.size()) < count)
        addPage();
    // Fewer pages than before: the ones past the count are kept, since news of their
    // last entry may still be on its way, but let go of what they hold.
    if (stack_ && stack_->currentIndex() >= count)
        show(0);
    for (size_t i = size_t(count); i < pages_.size(); ++i) {
        replaceIfPrinting(int(i));
        pages_[i]->blank();
    }
    pageCount_ = count;
    // A new run asks the printer afresh.
    printerDefaults_ = {};
    fitPagesToSheet();
}

void WebEngineBrowser::setPageSetupChanges(const PageSetupChanges& changes)
{
    pageSetupChanges_ = changes;
    fitPagesToSheet();
}

void WebEngineBrowser::fitPagesToSheet()
{
    const PageSetup defaults = lastPrinterDefaults_.value_or(PageSetup());
    const PageSetup setup = pageSetupChanges_.appliedTo(settings_ ? loadPageSetup(*settings_, defaults) : defaults);
    const QSize viewport = printViewport(setup);
    // Shown nowhere, the pages are as big as the sheet's content; in a window, they
    // are zoomed to that width.
    if (stack_ && !stack_->parentWidget())
        stack_->resize(viewport);
    layoutWidth_ = viewport.width();
    for (const auto& page : pages_)
        page->setLayoutWidth(layoutWidth_);
}

EnginePage& WebEngineBrowser::page(int index) const
{
    if (index < 0 || index >= pageCount_)
        throw AppError(QStringLiteral("There is no page %1 to print.").arg(index));
    return *pages_[size_t(index)];
}

QWidget* WebEngineBrowser::widget()
{
    return stack_;
}

QUrl WebEngineBrowser::urlForAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    return QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
}

void WebEngineBrowser::load(int index, const QString& address)
{
    this->page(index);
    replaceIfPrinting(index);
    EnginePage& page = this->page(index);
    // Asked now, it is ready by the time the first page prints.
    if (!printerDefaults_.isValid()) {
        printerDefaults_ = offThread(this, [] { return defaultPageSetup(); }, [this](Outcome<PageSetup> asked) {
            if (!asked.error) {
                lastPrinterDefaults_ = asked.value;
                fitPagesToSheet();
            }
        });
        fitPagesToSheet();
    }
    page.load(address, urlForAddress(address));
}

void WebEngineBrowser::stopLoading(int index)
{
    page(index).stopLoading();
}

void WebEngineBrowser::show(int index)
{
    page(index).view()->show();
    stack_->setCurrentWidget(page(index).view());
}

void WebEngineBrowser::render(int index)
{
    page(index).render({ QString(), 0, printerDefaults_, settings_, pageSetupChanges_, renderTimeoutMs_, readiness_ });
}

void WebEngineBrowser::release(int index)
{
    page(index).release();
}

bool WebEngineBrowser::lost(int index) const
{
    return page(index).lost();
}

} // namespace dv
