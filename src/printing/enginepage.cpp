#include "enginepage.h"

#include "pagereadiness.h"
#include "printinglog.h"
#include "printrun.h"
#include "rendererwatchdog.h"
#include "silentpage.h"

#include <QEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace dv
{

namespace
{

// How long the page's own load may take to say it stopped before the entry's starts anyway.
constexpr int EarlierLoadStopMs = 500;
// How many of a document's own moves are remembered for the next entry.
constexpr qsizetype MaxPageBeforeMoves = 16;

bool isScript(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0;
}

LoadEvent::Kind eventKind(QWebEngineLoadingInfo::LoadStatus status)
{
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return LoadEvent::Kind::Started;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        return LoadEvent::Kind::Succeeded;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        return LoadEvent::Kind::Failed;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
    return LoadEvent::Kind::Stopped;
}

} // namespace

EnginePage::EnginePage(QWebEngineProfile* profile, QStackedWidget* stack, RendererWatchdog& watchdog, QObject* parent)
    : QObject(parent)
    , watchdog_(watchdog)
{
    page_ = new SilentPage(profile, this);
    view_ = new QWebEngineView(stack);
    view_->setObjectName(QStringLiteral("browserView"));
    view_->setAccessibleName(QStringLiteral("Web page"));
    view_->setPage(page_);
    // As big as the views beside it from the start, so that the first document is not
    // laid out for a tiny window and zoomed twice before it loads.
    view_->resize(stack->size());
    stack->addWidget(view_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // A page saved from the web as "HTML only" takes its pictures and styles from
    // the web, as it would in any browser.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page_->navigationFilter = [this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return allowNavigation(url, type, isMainFrame);
    };
    QWebEngineScript watch;
    watch.setName(QStringLiteral("dorvantis-readiness"));
    watch.setSourceCode(readinessWatchScript());
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    watch.setRunsOnSubFrames(false);
    page_->scripts().insert(watch);
    connect(page_, &QWebEnginePage::loadingChanged, this, &EnginePage::onLoadingChanged);
    // The engine may set a document's zoom afresh when it loads one.
    connect(page_, &QWebEnginePage::loadStarted, this, &EnginePage::fitZoom);
    connect(page_, &QWebEnginePage::loadFinished, this, &EnginePage::fitZoom);
    view_->installEventFilter(this);
    connect(page_, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        if (pid > 0)
            lastRenderProcess_ = pid;
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            if (status == QWebEnginePage::NormalTerminationStatus)
                return;
            qCWarning(lcPrinting) << "page process ended:" << status << code;
            onRendererGone();
        });
}

EnginePage::~EnginePage()
{
    render_.reset();
    if (view_)
        view_->setPage(nullptr);
    delete page_;
    delete view_;
}

void EnginePage::setLayoutWidth(int layoutWidth)
{
    layoutWidth_ = layoutWidth;
    fitZoom();
}

bool EnginePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::Resize)
        fitZoom();
    return QObject::eventFilter(watched, event);
}

double EnginePage::fittedZoom() const
{
    if (!view_ || layoutWidth_ <= 0 || view_->width() <= 0)
        return 0;
    // The engine zooms from a quarter to five times.
    return std::clamp(double(view_->width()) / layoutWidth_, 0.25, 5.0);
}

void EnginePage::fitZoom()
{
    const double zoom = fittedZoom();
    if (page_ && zoom > 0 && !qFuzzyCompare(page_->zoomFactor(), zoom))
        page_->setZoomFactor(zoom);
}

int EnginePage::fittedWindowWidth() const
{
    const double zoom = fittedZoom();
    return zoom > 0 ? qRound(view_->width() / zoom) : 0;
}

QWebEngineView* EnginePage::view() const
{
    return view_;
}

qint64 EnginePage::renderProcess() const
{
    return page_->renderProcessPid();
}

HistoryMark EnginePage::historyMark() const
{
    QWebEngineHistory* history = page_->history();
    const QWebEngineHistoryItem current = history->currentItem();
    return { history->count(), current.url(), current.lastVisited() };
}

void EnginePage::moveTo(PageState next)
{
    if (!pageMoveAllowed(state_, next)) {
        qCWarning(lcPrinting) << "page state" << int(state_) << "cannot become" << int(next);
        return;
    }
    state_ = next;
}

void EnginePage::load(const QString& address, const QUrl& url)
{
    qCDebug(lcPrinting) << "load:" << shownEntry(address);
    // A print still under way is dropped with the entry it was for.
    endRender();
    if (state_ == PageState::Rendering)
        moveTo(PageState::Loaded);
    // The page holds that document, loaded in full (for this entry or one before):
    // moving within it loads nothing, and the engine reports no load.
    const bool settled = state_ == PageState::Loaded || state_ == PageState::Idle;
    const bool sameDocument = settled && attempt_ && attempt_->settled() && !attempt_->endedInFailure()
        && url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == page_->url().adjusted(QUrl::RemoveFragment);
    using Kind = LoadAttempt::Kind;
    const Kind kind = isScript(url) ? Kind::Script
        : !url.isValid()            ? Kind::NothingToLoad
        : sameDocument              ? Kind::MoveWithinDocument
                                    : Kind::Page;
    attempt_.emplace(kind, address, url, engineBusy_, std::exchange(pageBeforeMoves_, {}));
    setLive(true);
    attemptScope_ = std::make_unique<QObject>();
    if (kind == Kind::Script && state_ == PageState::Loading)
        page_->triggerAction(QWebEnginePage::Stop);
    moveTo(PageState::Loading);
    const LoadStep first = attempt_->begin();
    // The load itself starts now; what it has to tell comes on a later turn.
    if (first.decision == LoadDecision::AskAgain)
        issueLoad();
    else if (first.decision == LoadDecision::StopEarlierLoad)
        follow(first);
    QTimer::singleShot(0, attemptScope_.get(), [this, first, kind] {
        if (first.decision == LoadDecision::DoneWithoutDocument)
            follow(first);
        else if (!first.error.isEmpty())
            follow({ LoadDecision::GoOn, first.error });
        else if (kind == Kind::MoveWithinDocument)
            follow(attempt_->noLoadBegan());
    });
}

void EnginePage::issueLoad()
{
    attempt_->loadIssued(historyMark());
    if (attempt_->kind() == LoadAttempt::Kind::NothingToLoad)
        page_->setHtml(QString());
    else
        page_->load(attempt_->url());
}

void EnginePage::follow(const LoadStep& step)
{
    if (!step.error.isEmpty()) {
        emit navigateError(step.error);
        // Told, a run may have let the page go.
        if (state_ != PageState::Loading)
            return;
    }
    switch (step.decision) {
    case LoadDecision::GoOn:
        return;
    case LoadDecision::StopEarlierLoad:
        page_->triggerAction(QWebEnginePage::Stop);
        QTimer::singleShot(EarlierLoadStopMs, attemptScope_.get(), [this] { follow(attempt_->earlierLoadOverdue()); });
        return;
    case LoadDecision::AskAgain:
        // Never inside the engine's own signal.
        qCInfo(lcPrinting) << "loading" << shownEntry(attempt_->address()) << "again";
        QTimer::singleShot(0, attemptScope_.get(), [this] {
            if (state_ == PageState::Loading)
                issueLoad();
        });
        return;
    case LoadDecision::DoneWithDocument:
    case LoadDecision::DoneWithoutDocument:
        moveTo(attempt_->ending() == LoadAttempt::Ending::RendererGone ? PageState::Gone : PageState::Loaded);
        // Nobody goes back in a print run: keeping no history keeps long runs small.
        page_->history()->clear();
        emit loaded();
        return;
    }
}

void EnginePage::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    qCDebug(lcPrinting) << "loading" << info.status() << shownEntry(info.url().toString()) << info.errorDomain() << info.errorCode()
                        << info.isErrorPage();
    engineBusy_ = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    // Once the entry's load has come to an end, what the page loads next is its own
    // business: it neither takes the document it brought away nor counts as a failure.
    if (state_ != PageState::Loading || !attempt_)
        return;
    const bool statusFailure = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    LoadEvent event;
    event.kind = eventKind(info.status());
    event.url = info.url();
    event.errorPage = info.isErrorPage() || statusFailure;
    event.httpStatus = statusFailure ? info.errorCode() : 0;
    event.mark = historyMark();
    follow(attempt_->onEvent(event));
}

void EnginePage::onRendererGone()
{
    engineBusy_ = false;
    if (state_ == PageState::Rendering) {
        // The render under way will hear nothing more from the page.
        endRender();
        moveTo(PageState::Gone);
        emit renderFailed(QStringLiteral("The page's render process has ended."), false);
        return;
    }
    if (state_ == PageState::Loading && attempt_) {
        // A crashed page never completes on its own; the next load starts a new process.
        LoadEvent event;
        event.kind = LoadEvent::Kind::RendererGone;
        event.endedByUs = watchdog_.endedHere(lastRenderProcess_);
        follow(attempt_->onEvent(event));
        return;
    }
    moveTo(PageState::Gone);
}

bool EnginePage::allowNavigation(const QUrl& url, int type, bool isMainFrame)
{
    const NavigationKind kind = type == QWebEnginePage::NavigationTypeTyped ? NavigationKind::Typed
        : type == QWebEnginePage::NavigationTypeRedirect                    ? NavigationKind::Redirect
                                                                             : NavigationKind::Other;
    // Moves the document makes once its entry is done are its own business; news of
    // them must not be taken for the next entry's.
    if (isMainFrame && kind == NavigationKind::Other && state_ != PageState::Loading) {
        pageBeforeMoves_ << url;
        if (pageBeforeMoves_.size() > MaxPageBeforeMoves)
            pageBeforeMoves_.removeFirst();
    }
    bool allowed = true;
    switch (state_) {
    case PageState::Idle:
        // A page that holds no entry does not move on by itself.
        allowed = !isMainFrame || kind != NavigationKind::Other || (attempt_ && url == attempt_->url());
        break;
    case PageState::Loading:
        allowed = attempt_->allowsNavigation(url, kind, isMainFrame, historyMark());
        break;
    case PageState::Loaded:
    case PageState::Rendering:
    case PageState::Gone:
        break;
    }
    if (!allowed)
        qCInfo(lcPrinting) << "navigation of the page before refused:" << shownEntry(url.toString());
    return allowed;
}

void EnginePage::stopLoading()
{
    if (!attempt_)
        return;
    // The caller reports the entry.
    attempt_->stop(historyMark());
    page_->triggerAction(QWebEnginePage::Stop);
    if (state_ == PageState::Loading)
        moveTo(PageState::Loaded);
    page_->history()->clear();
}

void EnginePage::render(PageRender::Inputs inputs)
{
    QObject* scope = attemptScope_ ? attemptScope_.get() : this;
    auto failLater = [this, scope](const QString& message) {
        QTimer::singleShot(0, scope, [this, message] { emit renderFailed(message, false); });
    };
    if (!attempt_ || !attempt_->documentForEntry()) {
        const QString address = attempt_ ? attempt_->address() : QString();
        if (!attempt_ || !attempt_->errorTold())
            QTimer::singleShot(0, scope, [this, address] { emit navigateError(address); });
        failLater(QStringLiteral("\"%1\" brought no page to print.").arg(shownEntry(address)));
        return;
    }
    if (state_ == PageState::Gone) {
        failLater(QStringLiteral("The page's render process has ended."));
        return;
    }
    if (state_ != PageState::Loaded) {
        failLater(QStringLiteral("The page is not ready to print."));
        return;
    }
    moveTo(PageState::Rendering);
    inputs.address = attempt_->address();
    inputs.httpStatus = attempt_->httpStatus();
    inputs.fitWindow = [page = QPointer<EnginePage>(this)] {
        if (!page)
            return 0;
        page->fitZoom();
        return page->fittedWindowWidth();
    };
    render_ = std::make_unique<PageRender>(page_, std::move(inputs), watchdog_);
    connect(render_.get(), &PageRender::rendered, this, [this](const RenderedPage& printed) {
        endRender();
        moveTo(PageState::Loaded);
        emit rendered(printed);
    });
    connect(render_.get(), &PageRender::failed, this, [this](const QString& message, bool wholeRun) {
        endRender();
        if (state_ == PageState::Rendering)
            moveTo(PageState::Loaded);
        emit renderFailed(message, wholeRun);
    });
    render_->start();
}

void EnginePage::endRender()
{
    // Let go on a later turn: this may be inside its own news. It tells nothing more.
    if (render_) {
        render_->disconnect(this);
        render_.release()->deleteLater();
    }
}

bool EnginePage::letGoOfEntry()
{
    const bool loading = state_ == PageState::Loading;
    const bool holdsDocument = state_ == PageState::Loaded || state_ == PageState::Rendering;
    endRender();
    attemptScope_.reset();
    if (state_ != PageState::Gone)
        moveTo(PageState::Idle);
    if (loading)
        page_->triggerAction(QWebEnginePage::Stop);
    return holdsDocument;
}

void EnginePage::setLive(bool live)
{
    if (!view_)
        return;
    // A page out of sight gets no animation frames and its timers only now and then,
    // which is what a page done with should cost; the one the window shows stays.
    auto* stack = qobject_cast<QStackedWidget*>(view_->parentWidget());
    if (!live && stack && stack->currentWidget() == view_)
        return;
    view_->setVisible(live);
}

void EnginePage::release()
{
    setLive(false);
    if (letGoOfEntry()) {
        // Its process answers, or is ended unless another entry came to this page meanwhile.
        watchdog_.probe(page_, [this] { return state_ != PageState::Loaded && state_ != PageState::Rendering; });
    }
}

bool EnginePage::printUnderWay() const
{
    return page_ && watchdog_.printUnderWay(page_);
}

void EnginePage::abandon()
{
    qCWarning(lcPrinting) << "a page whose print never came back is left as it is";
    endRender();
    attemptScope_.reset();
    attempt_.reset();
    disconnect();
    if (page_) {
        page_->disconnect(this);
        // Another document would take the print's along, and the program with it.
        page_->navigationFilter = [](const QUrl&, QWebEnginePage::NavigationType, bool isMainFrame) {
            return !isMainFrame;
        };
    }
    if (view_) {
        view_->removeEventFilter(this);
        view_->hide();
        // Out of the window's widgets, so that closing the window does not take it along.
        view_->setParent(nullptr);
    }
    setParent(nullptr);
}

void EnginePage::blank()
{
    setLive(false);
    letGoOfEntry();
    page_->setHtml(QString());
}

} // namespace dv
