#include "pagerender.h"

#include "destination.h"
#include "printinglog.h"
#include "printscript.h"
#include "renderbound.h"
#include "rendererwatchdog.h"
#include "sessioninput.h"
#include "webenginebrowser.h"

#include <QDate>
#include <QRectF>
#include <QLocale>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <memory>

namespace dv
{

namespace
{

// How long a page may take to be laid out at its window's new width, and how often
// it is asked meanwhile.
constexpr int WindowWidthWaitMs = 2000;
constexpr int WindowWidthAskMs = 50;

// The default printer's set-up, as asked while the page loaded when that answered.
PageSetup printerSetup(const PrinterDefaults& asked)
{
    if (asked.isValid() && asked.isFinished() && !asked.result().error)
        return asked.result().value;
    return defaultPageSetup();
}

} // namespace

PageRender::PageRender(QWebEnginePage* page, Inputs inputs, RendererWatchdog& watchdog, QObject* parent)
    : QObject(parent)
    , page_(page)
    , inputs_(std::move(inputs))
    , watchdog_(watchdog)
{
}

void PageRender::start()
{
    auto* readiness = new PageReadiness(page_, inputs_.readiness, this);
    connect(readiness, &PageReadiness::ready, this, [this, readiness](ReadyBy by, int elapsedMs) {
        readyBy_ = by;
        readyMs_ = elapsedMs;
        readiness->deleteLater();
        whenReady();
    });
    readiness->start();
}

void PageRender::whenReady()
{
    if (!page_) {
        emit failed(QStringLiteral("The page could not be prepared for printing."), false);
        return;
    }
    title_ = titleForPage(page_->title(), page_->url(), inputs_.address);
    url_ = page_->url();
    texts_ = { page_->title(), inputs_.address, QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) };
    offThread(this, [asked = inputs_.printerDefaults] { return printerSetup(asked); },
        [this](Outcome<PageSetup> defaults) {
            if (defaults.error) {
                emit failed(errorMessage(defaults.error), true);
                return;
            }
            setup_ = inputs_.pageSetupChanges.appliedTo(
                inputs_.settings ? loadPageSetup(*inputs_.settings, defaults.value) : defaults.value);
            sheet_ = sheetLayout(setup_);
            scale_ = PointsPerCssPixel * (setup_.scalePercent > 0 ? setup_.scalePercent / 100.0 : 1.0);
            QWebEngineSettings* settings = page_->settings();
            if (settings->testAttribute(QWebEngineSettings::PrintElementBackgrounds) != setup_.backgrounds) {
                settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, setup_.backgrounds);
                // The engine takes changed settings on the next turn of the event loop.
                QTimer::singleShot(0, this, &PageRender::withSetup);
                return;
            }
            withSetup();
        });
}

void PageRender::withSetup()
{
    widthWait_.start();
    prepare();
}

void PageRender::prepare()
{
    if (!page_) {
        emit failed(QStringLiteral("The page could not be prepared for printing."), false);
        return;
    }
    // Measured at another width, the page would be shrunk or cut for nothing; past
    // the wait, it prints at the width it has.
    const int windowWidth = inputs_.fitWindow && widthWait_.elapsed() < WindowWidthWaitMs ? inputs_.fitWindow() : 0;
    // A script that never yields holds the render process, and the engine cannot end
    // a process with a print under way: ask it something small first, and end it when
    // no answer comes, so the next entry loads in a fresh one. The question readies
    // the page for print and answers its size, for how long that may take.
    auto answered = std::make_shared<bool>(false);
    QPointer<PageRender> self(this);
    page_->runJavaScript(printPreparationScript(setup_.fixedBarsOnce, setup_.leaveOutPopUps, windowWidth),
        QWebEngineScript::UserWorld,
        [self, answered](const QVariant& size) {
            if (!self || std::exchange(*answered, true))
                return;
            self->probed(size);
        });
    QTimer::singleShot(inputs_.timeoutMs, this, [this, answered] {
        if (std::exchange(*answered, true))
            return;
        QPointer<PageRender> self(this);
        watchdog_.endNow(page_, [self] {
            if (self)
                emit self->failed(QStringLiteral("The page could not be prepared for printing in time."), false);
        });
    });
}

void PageRender::probed(const QVariant& size)
{
    if (size.toMap().contains(QStringLiteral("windowWidth"))) {
        qCDebug(lcPrinting) << "waiting for the window's width; it is"
                            << size.toMap().value(QStringLiteral("windowWidth")).toInt() << "px";
        QTimer::singleShot(WindowWidthAskMs, this, &PageRender::prepare);
        return;
    }
    const QVariantList extent = size.toList();
    passwordField_ = extent.value(2).toBool();
    // Fit to page width: a page wider than its window is shrunk until all of it fits.
    const double laidOutWidth = sheet_.paintRect(QPageLayout::Point).width() / scale_;
    const double wide = extent.value(3).toDouble();
    if (setup_.scalePercent == 0 && wide > laidOutWidth + 1)
        scale_ *= laidOutWidth / wide;
    // The engine's paper, in points, is the page's width in CSS pixels (see printPreparationScript).
    const QPageLayout layout = engineLayout(sheet_, scale_);
    // A renderer that answered is busy, not hung: a big page gets the time its sheets take.
    const QSizeF sheetPx = layout.fullRect(QPageLayout::Point).size();
    const int sheets = estimatedSheets(extent.value(0).toDouble(), extent.value(1).toDouble(), sheetPx);
    const int boundMs = renderBoundMs(inputs_.timeoutMs, sheets);
    qCDebug(lcPrinting) << "rendering about" << sheets << "sheets within" << boundMs << "ms; content" << wide
                        << "px wide, laid out for" << laidOutWidth << "px";
    auto done = std::make_shared<bool>(false);
    QPointer<PageRender> self(this);
    // The engine's print may outlast this render, given up on; the watchdog keeps
    // the page's process until it is over.
    QPointer<RendererWatchdog> watchdog(&watchdog_);
    const QWebEnginePage* printed = page_;
    watchdog_.printStarted(printed, page_->renderProcessPid());
    page_->printToPdf(
        [self, done, watchdog, printed](const QByteArray& pdf) {
            // An empty answer may be the engine giving up on the print while it still
            // holds on to the document: only a printed one shows it is over.
            if (watchdog && !pdf.isEmpty())
                watchdog->printEnded(printed);
            if (!self || std::exchange(*done, true))
                return;
            if (pdf.isEmpty()) {
                emit self->failed(QStringLiteral("The page could not be prepared for printing."), false);
                return;
            }
            self->placed(pdf);
        },
        layout);
    QTimer::singleShot(boundMs, this, [this, done] {
        if (!std::exchange(*done, true))
            emit failed(QStringLiteral("The page could not be prepared for printing in time."), false);
    });
}

void PageRender::placed(const QByteArray& content)
{
    // Put on sheets on another thread, while the other pages go on loading.
    const std::optional<HeaderFooterTexts> texts = setup_.headerFooter ? std::optional(texts_) : std::nullopt;
    offThread(this, [content, sheet = sheet_, scale = scale_, texts] { return placeOnSheets(content, sheet, scale, texts); },
        [this](Outcome<QByteArray> pdf) {
            if (pdf.error) {
                // A page that cannot be put on sheets fails alone; anything else ends the run.
                bool pageAlone = false;
                try {
                    std::rethrow_exception(pdf.error);
                } catch (const PagePrintError&) {
                    pageAlone = true;
                } catch (...) {
                }
                emit failed(errorMessage(pdf.error), !pageAlone);
                return;
            }
            RenderedPage printed { inputs_.address, title_, url_, inputs_.httpStatus, pdf.value, pdfPageCount(pdf.value) };
            printed.readyBy = readyByName(readyBy_);
            printed.readyMs = readyMs_;
            printed.signInPage = endedOnSignInForm(passwordField_, WebEngineBrowser::urlForAddress(inputs_.address), url_);
            emit rendered(printed);
        });
}

} // namespace dv
