#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QWebEnginePage;

namespace dv
{

/// Ends render processes that no longer answer. A page may start a script that never
/// yields after it printed; its process would then take every later load of its site
/// along, in that page or another. The engine shares a process among pages of a site,
/// so ending one takes those pages along too: every process ended here is remembered,
/// and a load that went down with it is no fault of its entry's.
///
/// A process with a print under way is never ended: the engine cannot let go of a
/// print whose document goes away before it is done, and takes the whole program down
/// (as it does when such a page is deleted or moves to another document). It keeps
/// count of the prints it was told of for that reason.
class RendererWatchdog : public QObject
{
    Q_OBJECT

public:
    /// How long a page let go has to answer on a quiet machine, in how many questions,
    /// how many times that on the busiest, and how long the engine has to notice a
    /// process ended.
    static constexpr int ProbeMs = 2000;
    static constexpr int Probes = 3;
    static constexpr double MaxLoadFactor = 3.0;
    static constexpr int NoticeMs = 5000;

    using QObject::QObject;

    /// How long a page let go has to answer now: longer while the machine is loaded
    /// beyond its cores, when a healthy process may wait its turn for seconds.
    static int answerBoundMs(double loadAverage, int cores);

    /// Asks the process of a page just let go something small, a few times over:
    /// a busy machine may keep a healthy process from answering for a while, but a
    /// hung one never answers. Its process is ended when none is answered while
    /// stillIdle() holds and the page keeps that process.
    void probe(QWebEnginePage* page, std::function<bool()> stillIdle);
    /// Ends the page's render process now, then calls then once the engine noticed
    /// (or after NoticeMs), so the news cannot reach the next entry.
    void endNow(QWebEnginePage* page, std::function<void()> then);
    /// Whether the process was ended here.
    bool endedHere(qint64 pid) const { return ended_.contains(pid); }

    /// The engine prints page in its render process until printEnded(page).
    void printStarted(const QWebEnginePage* page, qint64 pid);
    void printEnded(const QWebEnginePage* page);
    /// Whether the engine still prints the page, though the print may have been given up.
    bool printUnderWay(const QWebEnginePage* page) const { return printing_.contains(page); }
    bool printUnderWayIn(qint64 pid) const;
    bool anyPrintUnderWay() const { return !printing_.isEmpty(); }

private:
    void ask(QPointer<QWebEnginePage> page, qint64 pid, int asked, std::function<bool()> stillIdle);
    // Ends the process unless a print is under way in it; whether it did.
    bool end(qint64 pid);

    QSet<qint64> ended_;
    QHash<const QWebEnginePage*, qint64> printing_;
};

} // namespace dv
