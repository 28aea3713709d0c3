/*
 * Decides when a loaded web page is ready to print by polling state kept by the watch script from
 * readinessWatchScript(). start() arms the overall bound and sends a first ask, which also makes
 * lazy images and frames load eagerly. If that answer shows scroll watchers on a page taller than
 * its window, scrollThrough() steps down a window at a time, returns to the top and asks again.
 * answered() either finishes or schedules another ask 50 ms later. The first path to reach
 * finish() decides the outcome: the bound, an unanswered ask, or an answer. After that, done_
 * silences all the others.
 */
#include "pagereadiness.h"

#include "printinglog.h"

#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cmath>

namespace dv
{

namespace
{

// How often the page is asked, and how long a page that has been asking the network
// for more since its load must stay quiet before it counts as done.
constexpr int AskEveryMs = 50;
// "since" is milliseconds since the latest request start, request end or resource timing entry; it
// is only weighed when the page used the network after its load event.
constexpr int QuietMs = 500;
// A page that does not answer this long is busy or hung: it prints as it stands.
constexpr int UnansweredMs = 3000;
// How long what moves on a page (a chart drawn as it loads) is waited for: what still
// moves after that is a loop of its own, a ticker or a game.
constexpr int MovingMs = 2000;
// The page is scrolled through at most this many windows, a step each so often.
constexpr int MaxScrollSteps = 40;
// At 40 steps of 60 ms, the scroll-through adds at most about 2.4 s before the next ask.
constexpr int ScrollStepMs = 60;

// In the page's own world, since that is where its requests and timers are made. Timers
// that fire within 3 s count as the page's own work to come, unless a timer set them
// that a timer set (a loop that polls forever).
const char* const WatchScript = R"JS(
(function () {
  'use strict';
  var key = Symbol.for('dorvantis.readiness');
  if (window[key]) return;
  var now = function () { return performance.now(); };
  // Requests under way, by when they began: one that stays open for long (a long poll,
  // a stream) is not content about to arrive.
  var open = new Map(), opened = 0;
  var lastNet = 0, loaded = false, netAfterLoad = false, watchers = 0, depth = 0, lastFrame = -1e9;
  var timers = new Map();
  var touch = function (at) {
    lastNet = Math.max(lastNet, at === undefined ? now() : at);
    if (loaded) netAfterLoad = true;
  };
  window.addEventListener('load', function () { loaded = true; });
  try {
    var realFetch = window.fetch;
    if (realFetch) {
      window.fetch = function () {
        var mine = ++opened;
        open.set(mine, now());
        touch();
        var done = function () { open.delete(mine); touch(); };
        var answer;
        try {
          answer = realFetch.apply(this === undefined ? window : this, arguments);
        } catch (e) {
          done();
          throw e;
        }
        answer.then(done, done);
        return answer;
      };
    }
    var send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function () {
      var mine = ++opened;
      open.set(mine, now());
      touch();
      this.addEventListener('loadend', function () { open.delete(mine); touch(); });
      try {
        return send.apply(this, arguments);
      } catch (e) {
        open.delete(mine);
        throw e;
      }
    };
    var realSet = window.setTimeout, realClear = window.clearTimeout;
    window.setTimeout = function (work, ms) {
      var delay = +ms || 0, id, level = depth + 1;
      var args = Array.prototype.slice.call(arguments);
      if (typeof work === 'function') {
        args[0] = function () {
          timers.delete(id);
          var outer = depth;
          depth = level;
          try {
            return work.apply(this, arguments);
          } finally {
            depth = outer;
          }
        };
      }
      id = realSet.apply(window, args);
      if (typeof work === 'function' && delay <= 3000 && level <= 2) timers.set(id, true);
      return id;
    };
    window.clearTimeout = function (id) {
      timers.delete(id);
      return realClear.apply(window, arguments);
    };
    var realFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = function () {
      lastFrame = now();
      return realFrame.apply(window, arguments);
    };
    if (window.IntersectionObserver) {
      var observe = IntersectionObserver.prototype.observe;
      IntersectionObserver.prototype.observe = function () {
        ++watchers;
        return observe.apply(this, arguments);
      };
    }
    var listen = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type) {
      // Called bare (addEventListener('scroll', ...)), it is the window's.
      var target = this === undefined || this === null ? window : this;
      if (type === 'scroll' && (target === window || target === document)) ++watchers;
      return listen.apply(target, arguments);
    };
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (entry) { touch(entry.responseEnd || entry.startTime + entry.duration); });
    }).observe({ type: 'resource', buffered: true });
  } catch (e) {
  }
  Object.defineProperty(window, key, { value: function (selector) {
    var pictures = 0, images = document.images;
    for (var i = 0; i < images.length; ++i) if (!images[i].complete) ++pictures;
    var match = null;
    if (selector) {
      try {
        match = !!document.querySelector(selector);
      } catch (e) {
        match = 'invalid';
      }
    }
    var root = document.documentElement;
    // Something moves: a script asking for frames, or a CSS animation that ends.
    var moving = now() - lastFrame < 100;
    try {
      moving = moving || document.getAnimations().some(function (a) {
        return a.playState === 'running' && isFinite(a.effect.getComputedTiming().endTime);
      });
    } catch (e) {
    }
    var inflight = 0, at = now();
    open.forEach(function (began) { if (at - began < 5000) ++inflight; });
    return { inflight: inflight, moving: moving, since: Math.round(now() - lastNet), asked: netAfterLoad, timers: timers.size,
      pictures: pictures, fonts: !document.fonts || document.fonts.status === 'loaded', match: match,
      watchers: watchers + (window.onscroll ? 1 : 0) + (document.onscroll ? 1 : 0),
      height: root ? root.scrollHeight : 0, step: window.innerHeight };
  } });
})();
)JS";

// Asks lazy pictures and frames for their content at once, then tells the page's state.
const char* const FirstAsk = R"JS(
(function (selector) {
  var lazy = document.querySelectorAll('img[loading="lazy"], iframe[loading="lazy"]');
  for (var i = 0; i < lazy.length; ++i) lazy[i].loading = 'eager';
  var state = window[Symbol.for('dorvantis.readiness')];
  return state ? state(selector) : null;
})
)JS";

// Returns null when the document has no watch installed, which answered() takes as nothing to wait
// for.
const char* const Ask = R"JS(
(function (selector) {
  var state = window[Symbol.for('dorvantis.readiness')];
  return state ? state(selector) : null;
})
)JS";

QString quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

} // namespace

// Bound falls out of the switch to the final return, so any value not named above also reads
// "bound".
QString readyByName(ReadyBy by)
{
    switch (by) {
    case ReadyBy::Delay:
        return QStringLiteral("delay");
    case ReadyBy::Quiet:
        return QStringLiteral("quiet");
    case ReadyBy::Selector:
        return QStringLiteral("selector");
    case ReadyBy::Bound:
        break;
    }
    return QStringLiteral("bound");
}

QString readinessWatchScript()
{
    return QString::fromLatin1(WatchScript).trimmed();
}

PageReadiness::PageReadiness(QWebEnginePage* page, ReadinessOptions options, QObject* parent)
    : QObject(parent)
    , page_(page)
    , options_(std::move(options))
{
}

// The clock starts here, so every elapsed time reported and the 2 s allowance for moving content
// count from start().
void PageReadiness::start()
{
    clock_.start();
    // With no bound or no page, finish still comes on a later turn, so ready() never fires inside
    // start().
    if (options_.boundMs <= 0 || !page_) {
        QTimer::singleShot(0, this, [this] { finish(ReadyBy::Delay); });
        return;
    }
    // The bound runs alongside the asks; whichever reaches finish() first wins.
    QTimer::singleShot(options_.boundMs, this, [this] { finish(ReadyBy::Bound); });
    ask(true);
}

void PageReadiness::scrollThrough(int position, int step, int steps)
{
    if (done_ || !page_)
        return;
    // The last step scrolls back to the top instead of onward. With height 5000 and step 1000, the
    // five steps go to 1000, 2000, 3000, 4000 and then 0, followed by an ask with first false, so
    // the scroll is not repeated.
    const bool last = steps <= 1;
    page_->runJavaScript(
        QStringLiteral("window.scrollTo({ top: %1, left: 0, behavior: 'instant' })").arg(last ? 0 : position),
        QWebEngineScript::MainWorld);
    QTimer::singleShot(ScrollStepMs, this, [this, position, step, steps, last] {
        if (last)
            ask(false);
        else
            scrollThrough(position + step, step, steps - 1);
    });
}

void PageReadiness::ask(bool first)
{
    if (done_ || !page_)
        return;
    // The QPointer drops a reply that arrives after this object is gone. The shared flag lets this
    // ask's own timeout see whether its reply came.
    QPointer<PageReadiness> self(this);
    auto answeredHere = std::make_shared<bool>(false);
    const QString script = QString::fromLatin1(first ? FirstAsk : Ask).trimmed();
    // The script is a function expression, called here with the quoted selector. It runs in the
    // main world, where the watch script stores its state.
    page_->runJavaScript(script + QStringLiteral("(%1)").arg(quoted(options_.selector)), QWebEngineScript::MainWorld,
        [self, answeredHere, first](const QVariant& state) {
            *answeredHere = true;
            if (!self || self->done_)
                return;
            const QVariantMap map = state.toMap();
            const int step = map.value(QStringLiteral("step")).toInt();
            const int height = map.value(QStringLiteral("height")).toInt();
            // Scrolling happens only on the first answer, when something watches scrolling and the
            // document is taller than one window.
            if (first && map.value(QStringLiteral("watchers")).toInt() > 0 && step > 0 && height > step) {
                // Whatever waits for the reader to scroll to it comes now.
                self->waited_ = true;
                // The step count is ceil(height / step), capped at MaxScrollSteps.
                self->scrollThrough(step, step, std::min(MaxScrollSteps, int(std::ceil(double(height) / step))));
                return;
            }
            self->answered(state);
        });
    // Each ask arms its own 3 s timer, so a page that stops answering ends as Bound even well
    // inside the overall bound.
    QTimer::singleShot(UnansweredMs, this, [this, answeredHere] {
        if (!*answeredHere)
            finish(ReadyBy::Bound);
    });
}

void PageReadiness::answered(const QVariant& state)
{
    // An invalid or null state means the document had no watch installed.
    if (!state.isValid() || state.isNull()) {
        // A document without the watch (an error page, a picture): nothing to wait for.
        finish(waited_ ? ReadyBy::Quiet : ReadyBy::Delay);
        return;
    }
    const QVariantMap map = state.toMap();
    const QVariant match = map.value(QStringLiteral("match"));
    // "invalid" comes from querySelector throwing. Clearing the selector logs the warning once,
    // and later answers fall back to the quiet test.
    if (!options_.selector.isEmpty() && match.toString() == QLatin1String("invalid")) {
        qCWarning(lcPrinting) << "not a selector the page understands, not waited for:" << options_.selector;
        options_.selector.clear();
    }
    if (!options_.selector.isEmpty()) {
        // The type test keeps a non-empty string such as "invalid" from counting as a match, since
        // QVariant::toBool() reads such a string as true.
        if (match.toBool() && match.typeId() == QMetaType::Bool) {
            finish(ReadyBy::Selector);
            return;
        }
    } else {
        // Quiet means all of these hold: no request open under 5 s old, every image complete,
        // fonts loaded, and no short first- or second-level timer pending. Movement must also have
        // stopped, unless 2 s have passed since start(). If the page used the network after load,
        // that activity must be at least 500 ms old. For example, content still moving at 1500 ms
        // keeps the wait going, but at 2000 ms it no longer blocks.
        const bool quiet = map.value(QStringLiteral("inflight")).toInt() <= 0
            && map.value(QStringLiteral("pictures")).toInt() == 0 && map.value(QStringLiteral("fonts")).toBool()
            && map.value(QStringLiteral("timers")).toInt() == 0
            && (!map.value(QStringLiteral("moving")).toBool() || clock_.elapsed() >= MovingMs)
            && (!map.value(QStringLiteral("asked")).toBool() || map.value(QStringLiteral("since")).toInt() >= QuietMs);
        if (quiet) {
            finish(waited_ ? ReadyBy::Quiet : ReadyBy::Delay);
            return;
        }
    }
    // Marking the wait means a later quiet finish reports Quiet rather than Delay.
    waited_ = true;
    QTimer::singleShot(AskEveryMs, this, [this] { ask(false); });
}

void PageReadiness::finish(ReadyBy by)
{
    // std::exchange returns the old flag, so only the first call gets past here and ready() is
    // emitted at most once.
    if (std::exchange(done_, true))
        return;
    const int elapsed = int(clock_.elapsed());
    qCDebug(lcPrinting).noquote() << QStringLiteral("ready after %1 ms (%2)").arg(elapsed).arg(readyByName(by));
    emit ready(by, elapsed);
}

} // namespace dv
