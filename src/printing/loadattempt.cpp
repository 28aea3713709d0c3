#include "loadattempt.h"

#include <utility>

namespace dv
{

bool pageMoveAllowed(PageState from, PageState to)
{
    using S = PageState;
    if (from == to)
        return true;
    switch (to) {
    case S::Idle:
        // A page whose process ended stays gone until it loads again.
        return from != S::Gone;
    case S::Loading:
        return from != S::Rendering;
    case S::Loaded:
        // A load come to an end, a print made, or a script entry refused at once.
        return true;
    case S::Rendering:
        return from == S::Loaded;
    case S::Gone:
        return true;
    }
    return false;
}

LoadAttempt::LoadAttempt(Kind kind, QString address, QUrl url, bool pageBusy, QList<QUrl> pageBeforeMoves)
    : kind_(kind)
    , address_(std::move(address))
    , url_(std::move(url))
    , pageBusy_(pageBusy)
    , pageBeforeMoves_(std::move(pageBeforeMoves))
{
}

LoadStep LoadAttempt::begin()
{
    switch (kind_) {
    case Kind::Script:
        return settle(Ending::Refused, address_);
    case Kind::NothingToLoad:
        // The blank page it gets is its error page; the error is told at once.
        stage_ = Stage::Requested;
        return { LoadDecision::AskAgain, address_ };
    case Kind::MoveWithinDocument:
        stage_ = Stage::WithinDocument;
        return { LoadDecision::AskAgain, {} };
    case Kind::Page:
        break;
    }
    // The engine reports loading, not loads: a load the document before still has
    // under way (a page that reloads itself) would swallow the start of this one and
    // end in its place.
    if (pageBusy_) {
        stage_ = Stage::WaitingForEarlierLoad;
        return { LoadDecision::StopEarlierLoad, {} };
    }
    stage_ = Stage::Requested;
    return { LoadDecision::AskAgain, {} };
}

void LoadAttempt::loadIssued(const HistoryMark& before)
{
    before_ = before;
    if (stage_ == Stage::WaitingForEarlierLoad || stage_ == Stage::Started || stage_ == Stage::TakenOver)
        stage_ = Stage::Requested;
}

LoadStep LoadAttempt::earlierLoadOverdue()
{
    if (stage_ != Stage::WaitingForEarlierLoad)
        return {};
    return askAgain();
}

LoadStep LoadAttempt::noLoadBegan()
{
    if (stage_ != Stage::WithinDocument)
        return {};
    return settle(Ending::Document);
}

void LoadAttempt::stop(const HistoryMark& now)
{
    if (settled())
        return;
    // A load that never brought a document (a server that accepts and never
    // answers) leaves the page before, which is not this entry's to print.
    const bool withDocument = stage_ == Stage::WithinDocument
        || (stage_ != Stage::WaitingForEarlierLoad && broughtDocument(now));
    settle(withDocument ? Ending::Document : Ending::GivenUp);
}

bool LoadAttempt::takenOverByPageBefore(const HistoryMark& now) const
{
    if (kind_ != Kind::Page || retakes_ >= MaxRetakes)
        return false;
    if (stage_ == Stage::TakenOver)
        return true;
    // A reload keeps its history entry and address; the entry's own load, even one
    // redirected back to that address, makes a new entry. A download or a refused
    // file leaves the entry before untouched; a reload visits it again.
    return url_ != before_.url && now.count == before_.count && now.url == before_.url
        && now.visited != before_.visited;
}

LoadStep LoadAttempt::onEvent(const LoadEvent& event)
{
    using K = LoadEvent::Kind;
    if (settled())
        return {};
    if (event.kind == K::RendererGone) {
        // Ended by us, as the hung process of another page it shared: the load it took
        // along is no fault of this entry's, and starts again in a new process.
        if (event.endedByUs && rendererRetries_ < MaxRendererRetries) {
            ++rendererRetries_;
            return askAgain();
        }
        // The page before's process went while the entry's load waited for it.
        if (stage_ == Stage::WaitingForEarlierLoad)
            return askAgain();
        return settle(Ending::RendererGone, address_);
    }
    switch (stage_) {
    case Stage::WaitingForEarlierLoad:
        // The earlier load stopped: the entry's own starts.
        return event.kind == K::Started ? LoadStep {} : askAgain();
    case Stage::Requested:
        // A load that ends before the one asked for began is the page before's.
        if (event.kind == K::Started)
            stage_ = Stage::Started;
        return {};
    case Stage::WithinDocument:
    case Stage::Started:
    case Stage::TakenOver:
    case Stage::Settled:
        break;
    }
    switch (event.kind) {
    case K::Started:
        // The engine reports one start per load, redirects included: a second one
        // before the entry's document came was started by the document before.
        if (stage_ == Stage::Started && event.url != url_ && !broughtDocument(event.mark))
            stage_ = Stage::TakenOver;
        else if (stage_ == Stage::WithinDocument)
            stage_ = Stage::Started;
        return {};
    case K::Failed: {
        if (movedByPageBefore(event.url))
            return {};
        if (takenOverByPageBefore(event.mark))
            return retake();
        // The server's page for an error status, or the engine's error page, is this
        // entry's page; so is the document it brought before a later move of its own
        // failed. Without any of them the page before is still shown.
        httpStatus_ = event.httpStatus;
        if (kind_ == Kind::NothingToLoad)
            return settle(Ending::ErrorPage);
        if (event.errorPage)
            return settle(Ending::ErrorPage, event.url.toString());
        if (broughtDocument(event.mark))
            return settle(Ending::DocumentThenFailure);
        return settle(Ending::Unreachable, event.url.toString());
    }
    case K::Succeeded:
        if (movedByPageBefore(event.url) && !broughtDocument(event.mark))
            return {};
        if (takenOverByPageBefore(event.mark))
            return retake();
        return settle(kind_ == Kind::NothingToLoad ? Ending::ErrorPage : Ending::Document);
    case K::Stopped:
        // A move of the document before that the entry's load cut short.
        if (movedByPageBefore(event.url))
            return {};
        if (takenOverByPageBefore(event.mark))
            return retake();
        // Ended by a download the page started: the page prints as it stands once its
        // document came. An entry that is itself a download (or a file the engine will
        // not show) brought none, and the page before is not its.
        if (stage_ == Stage::WithinDocument || broughtDocument(event.mark))
            return settle(Ending::Document);
        return settle(Ending::PageBefore);
    case K::RendererGone:
        break;
    }
    return {};
}

bool LoadAttempt::allowsNavigation(const QUrl& url, NavigationKind kind, bool isMainFrame, const HistoryMark& now)
{
    // Ours (a load asked for, or where it redirects), or the document of the entry
    // moving on by itself: allowed.
    if (!isMainFrame || kind != NavigationKind::Other || url == url_ || settled())
        return true;
    if (stage_ != Stage::WaitingForEarlierLoad && broughtDocument(now))
        return true;
    pageBeforeMoves_ << url;
    return false;
}

bool LoadAttempt::documentForEntry() const
{
    switch (ending_) {
    case Ending::Document:
    case Ending::DocumentThenFailure:
    case Ending::ErrorPage:
        return true;
    case Ending::None:
    case Ending::Unreachable:
    case Ending::PageBefore:
    case Ending::GivenUp:
    case Ending::Refused:
    case Ending::RendererGone:
        return false;
    }
    return false;
}

bool LoadAttempt::errorTold() const
{
    return kind_ == Kind::NothingToLoad || ending_ == Ending::ErrorPage || ending_ == Ending::Unreachable
        || ending_ == Ending::GivenUp || ending_ == Ending::Refused || ending_ == Ending::RendererGone;
}

LoadStep LoadAttempt::retake()
{
    ++retakes_;
    return askAgain();
}

LoadStep LoadAttempt::askAgain()
{
    stage_ = Stage::Requested;
    return { LoadDecision::AskAgain, {} };
}

LoadStep LoadAttempt::settle(Ending ending, const QString& error)
{
    stage_ = Stage::Settled;
    ending_ = ending;
    return { documentForEntry() ? LoadDecision::DoneWithDocument : LoadDecision::DoneWithoutDocument, error };
}

} // namespace dv
