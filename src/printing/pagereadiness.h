#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebEnginePage;

namespace dv
{

/// How long a page may take, after its load and the delay, to become ready to print,
/// and what else it must show by then.
struct ReadinessOptions {
    static constexpr int DefaultBoundMs = 10000;
    /// The most the wait takes; 0 leaves the page as it stands.
    int boundMs = DefaultBoundMs;
    /// A CSS selector the page must match before it prints (within the bound); empty for none.
    QString selector;
};

/// What ended a page's wait before its print.
enum class ReadyBy {
    Delay, ///< it was ready once the delay had passed
    Quiet, ///< its network went quiet and what it showed was in
    Selector, ///< the selector asked for matched
    Bound, ///< the bound was reached, or the page did not answer
};
QString readyByName(ReadyBy by);

/// The script that every document of a page runs first, in the page's own world: it
/// keeps count of the page's requests under way, its timers about to fire, and who
/// watches the page scroll, for PageReadiness to ask.
QString readinessWatchScript();

/// Readies a loaded page for print, as a reader would see it after a while: lazy
/// pictures are asked for at once, the page is scrolled through when something on it
/// watches where the reader is, and then it waits, within the bound, until the page's
/// network is quiet, its pictures and fonts are in, no timer of its own is about to
/// fire and nothing on it moves any more (for 2 s at most); or, when a selector is
/// asked for, until the selector matches. ready() follows on a later
/// turn, with how long it took; nothing follows once it is deleted.
class PageReadiness : public QObject
{
    Q_OBJECT

public:
    PageReadiness(QWebEnginePage* page, ReadinessOptions options, QObject* parent = nullptr);
    void start();

signals:
    void ready(dv::ReadyBy by, int elapsedMs);

private:
    void scrollThrough(int position, int step, int steps);
    // Asks the page how it stands; first, it also asks for its lazy pictures.
    void ask(bool first);
    void answered(const QVariant& state);
    void finish(ReadyBy by);

    QPointer<QWebEnginePage> page_;
    ReadinessOptions options_;
    QElapsedTimer clock_;
    // Something was waited for beyond the delay.
    bool waited_ = false;
    bool done_ = false;
};

} // namespace dv
