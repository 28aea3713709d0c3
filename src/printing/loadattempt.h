#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace dv
{

/// Which document a page holds: a new document is a new history entry, or the same
/// entry committed again (a reload of the same address) with a later visit time.
struct HistoryMark {
    int count = 0;
    QUrl url;
    QDateTime visited;
    bool operator==(const HistoryMark&) const = default;
};

/// Where an engine page is in its life.
///   Idle      holds no entry: a page just made, or one whose entry was let go.
///   Loading   the entry's load is under way; only now do load events count.
///   Loaded    the load came to an end; what the page does afterwards (downloads,
///             navigations, closing itself) is its own business and changes nothing.
///   Rendering its print is being made.
///   Gone      its render process ended; the next load starts a new one.
enum class PageState { Idle, Loading, Loaded, Rendering, Gone };

/// Whether a page may move from one state to the next; staying is always allowed.
bool pageMoveAllowed(PageState from, PageState to);

/// What the engine told about a page's loading, in the engine's order.
struct LoadEvent {
    enum class Kind { Started, Succeeded, Failed, Stopped, RendererGone };
    Kind kind = Kind::Started;
    QUrl url;
    /// The page shows the engine's error page, or the server's page for an error status.
    bool errorPage = false;
    /// The HTTP status of a response that failed by its status; else 0.
    int httpStatus = 0;
    /// The page's history entry as the event came.
    HistoryMark mark;
    /// RendererGone: the process was ended by us as a hung one, not by the page.
    bool endedByUs = false;
};

/// What the page does next for the entry.
enum class LoadDecision {
    GoOn, // nothing to do: the entry's load goes on
    StopEarlierLoad, // the page's own load still runs: stop it, and ask once it has stopped
    AskAgain, // start the entry's load (again)
    DoneWithDocument, // the load came to an end and the page shows the entry's document
    DoneWithoutDocument, // it came to an end, and the page shows nothing of the entry's
};

struct LoadStep {
    LoadDecision decision = LoadDecision::GoOn;
    /// A navigation error to tell for the entry (the failed address); empty when none.
    QString error;
    bool operator==(const LoadStep&) const = default;
};

/// How a navigation came about, as far as the page's own moves are told apart.
enum class NavigationKind { Typed, Redirect, Other };

/// One entry's load into one page, from the request to its end, without the engine:
/// the page hands it the engine's news and does what it decides.
///
/// The one rule: news counts for the entry only once the engine began the load asked
/// for. Anything before that (the end of the page's earlier load) is the document
/// before's. After it, the entry's load ends with its document, with the engine's
/// error page, or with the page before still shown; and when the document before took
/// the load's place (it reloaded itself over it, or started a load of its own before
/// the entry's document came), the load is asked again, a few times at most.
class LoadAttempt
{
public:
    enum class Kind {
        Page, // a document to load
        MoveWithinDocument, // a fragment of the document the page holds complete: no load comes
        Script, // a javascript: entry, never run: it would run in whatever page is shown
        NothingToLoad, // no address: the page is blanked, and the entry fails as unreachable
    };
    enum class Stage {
        WaitingForEarlierLoad, // the page's own load is being stopped first
        Requested, // asked for; the engine has not begun it yet
        WithinDocument, // a move within the document: done unless a real load begins
        Started, // the engine began the entry's load
        TakenOver, // then the document before began a load of its own
        Settled, // come to an end; see ending()
    };
    /// How a settled load ended.
    enum class Ending {
        None, // not settled
        Document, // the page shows the entry's document
        DocumentThenFailure, // its document came, then a later move of its own failed
        ErrorPage, // the engine's error page, or the server's page for an error status
        Unreachable, // it failed before any document of its own came; the page before is shown
        PageBefore, // nothing of its own came (a download, a file the engine will not show)
        GivenUp, // stopped by the run before any document of its own came
        Refused, // a script entry, never run
        RendererGone, // its render process ended under it
    };

    static constexpr int MaxRetakes = 5;
    static constexpr int MaxRendererRetries = 3;

    /// pageBusy: the engine still loads something in the page, whoever asked.
    /// pageBeforeMoves: where the document before moved on by itself once its own
    /// entry was done; news of those loads is its, not this entry's.
    LoadAttempt(Kind kind, QString address, QUrl url, bool pageBusy, QList<QUrl> pageBeforeMoves = {});

    /// What the page does first. Script and NothingToLoad entries fail with their
    /// address; the page tells it on a later turn.
    LoadStep begin();
    /// The page is about to start the entry's load; before is the document it holds.
    void loadIssued(const HistoryMark& before);
    LoadStep onEvent(const LoadEvent& event);
    /// The page's earlier load did not say it stopped in time: the entry's starts anyway.
    LoadStep earlierLoadOverdue();
    /// A turn passed after a move within the document and no load began: it is complete.
    LoadStep noLoadBegan();
    /// Given up by the run: the page prints what it shows, if that is the entry's.
    void stop(const HistoryMark& now);

    /// Whether the page may make a main-frame navigation it asks for now. A move of
    /// the document before, while the entry's load waits or runs, is refused: it
    /// would take the place of the entry's page.
    bool allowsNavigation(const QUrl& url, NavigationKind kind, bool isMainFrame, const HistoryMark& now);

    Kind kind() const { return kind_; }
    Stage stage() const { return stage_; }
    Ending ending() const { return ending_; }
    bool settled() const { return stage_ == Stage::Settled; }
    const QString& address() const { return address_; }
    const QUrl& url() const { return url_; }
    /// Whether the page shows a document of the entry's own (its error page counts).
    bool documentForEntry() const;
    /// Whether the entry's navigation error was told, or is the run's to tell.
    bool errorTold() const;
    /// Whether the load ended with a failure: a move within the page shown is then a real load again.
    bool endedInFailure() const { return ending_ == Ending::DocumentThenFailure || ending_ == Ending::ErrorPage; }
    int httpStatus() const { return httpStatus_; }

private:
    bool broughtDocument(const HistoryMark& now) const { return now != before_; }
    // Whether the document before took the load's place.
    bool takenOverByPageBefore(const HistoryMark& now) const;
    // Whether news of a load's end is of a move the document before made.
    bool movedByPageBefore(const QUrl& url) const { return url != url_ && pageBeforeMoves_.contains(url); }
    LoadStep askAgain();
    // Asks again after the document before took the load's place.
    LoadStep retake();
    LoadStep settle(Ending ending, const QString& error = QString());

    Kind kind_;
    QString address_;
    QUrl url_;
    bool pageBusy_ = false;
    Stage stage_ = Stage::Requested;
    Ending ending_ = Ending::None;
    HistoryMark before_;
    // Moves of the document before: those it made once its entry was done, and those
    // refused while this load waited or ran.
    QList<QUrl> pageBeforeMoves_;
    int retakes_ = 0;
    int rendererRetries_ = 0;
    int httpStatus_ = 0;
};

} // namespace dv
