#pragma once

#include "loadattempt.h"
#include "pagerender.h"
#include "pagesource.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QStackedWidget;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace dv
{

class RendererWatchdog;
class SilentPage;

/// One engine page and the view it is bound to for life, the entry it holds, and
/// that entry's load and print. A page is never handed to another view (the engine
/// may replace its render widget while it is out of sight, and the view would then
/// use the one it replaced). News of an entry's load or print that was let go drops
/// out with it: its timers and answers belong to it, not to the page.
class EnginePage : public QObject
{
    Q_OBJECT

public:
    EnginePage(QWebEngineProfile* profile, QStackedWidget* stack, RendererWatchdog& watchdog, QObject* parent);
    ~EnginePage() override;

    /// Starts loading the entry at address (url: where the engine goes for it),
    /// letting go of the entry it held; loaded() follows.
    void load(const QString& address, const QUrl& url);
    /// Gives the entry's load up: no loaded() follows for it.
    void stopLoading();
    /// Prints the page's document; rendered() or renderFailed() follows.
    void render(PageRender::Inputs inputs);
    /// Lets go of the entry: nothing more is told of it.
    void release();
    /// Lets go of the entry and shows nothing: a page a run no longer uses.
    void blank();
    /// Lays the page out as if its window were layoutWidth CSS pixels wide, whatever
    /// size its view is shown at: the view is zoomed to fit.
    void setLayoutWidth(int layoutWidth);

    /// Leaves the page for good while the engine still prints it: it can then be
    /// neither deleted nor moved to another document without ending the program.
    /// Nothing more is told of it, and it uses nothing of its owner's.
    void abandon();
    /// The engine still prints the page, though its print may have been given up.
    bool printUnderWay() const;

    PageState state() const { return state_; }
    bool lost() const { return state_ == PageState::Gone; }
    QWebEngineView* view() const;
    /// The page's render process, while it has one.
    qint64 renderProcess() const;

signals:
    void navigateError(const QString& url);
    void loaded();
    void rendered(const dv::RenderedPage& printed);
    void renderFailed(const QString& message, bool wholeRun);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The zoom that shows layoutWidth_ CSS pixels across the view.
    double fittedZoom() const;
    void fitZoom();
    // How wide, in CSS pixels, the page's window is once the zoom asked for holds.
    int fittedWindowWidth() const;
    // Shows the page's view, so the page runs as if in front, or hides it.
    void setLive(bool live);
    // Moves the page to the next stage of its life: a move the table does not allow is a
    // fault of ours, warned about, and not made.
    void moveTo(PageState next);
    HistoryMark historyMark() const;
    bool allowNavigation(const QUrl& url, int type, bool isMainFrame);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onRendererGone();
    // Does what the entry's load decided.
    void follow(const LoadStep& step);
    void issueLoad();
    void endRender();
    // Drops the entry's load and print; true when the page held its document.
    bool letGoOfEntry();

    QPointer<SilentPage> page_;
    QPointer<QWebEngineView> view_;
    RendererWatchdog& watchdog_;
    PageState state_ = PageState::Idle;
    // The entry's load, kept once it ended for what it came to; and what its timers
    // belong to, gone once the entry is let go so that they drop out with it.
    std::optional<LoadAttempt> attempt_;
    std::unique_ptr<QObject> attemptScope_;
    std::unique_ptr<PageRender> render_;
    // The engine is loading something in this page, whoever asked.
    bool engineBusy_ = false;
    // Where the document moved on by itself once its entry was done.
    QList<QUrl> pageBeforeMoves_;
    // The page's last render process, known even after it ended.
    qint64 lastRenderProcess_ = 0;
    // The width, in CSS pixels, the page is laid out at; 0 to follow the view.
    int layoutWidth_ = 0;
};

} // namespace dv
