#pragma once

#include "offthread.h"
#include "pagesetup.h"
#include "pagereadiness.h"
#include "pagesetupchanges.h"
#include "pagesource.h"
#include "pdfstamp.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPageLayout>
#include <QPointer>

#include <functional>

class QWebEnginePage;

namespace dv
{

class RegistryStore;
class RendererWatchdog;

/// The default printer's set-up, asked off the user-interface thread.
using PrinterDefaults = QFuture<Outcome<PageSetup>>;

/// One print of one page, without a dialog: the page setup, a question that readies
/// the page for print (and shows its process is alive), the engine's PDF, and the
/// sheets with their header and footer. Either rendered() or failed() follows, on a
/// later turn; nothing follows once the render is deleted. What it hands to other
/// threads holds copies only, so it may go at any time.
class PageRender : public QObject
{
    Q_OBJECT

public:
    struct Inputs {
        QString address;
        int httpStatus = 0;
        /// Asked while the page loaded; asked again when that failed.
        PrinterDefaults printerDefaults;
        /// The store whose page setup is followed; without one, the printer's set-up.
        RegistryStore* settings = nullptr;
        /// The run's own changes to that page setup.
        PageSetupChanges pageSetupChanges;
        /// How long the page's process has to answer before it is taken for hung.
        int timeoutMs = 30000;
        /// How long the page may take to become ready to print, and what it must show.
        ReadinessOptions readiness;
        /// Zooms the page to fit its window again, and answers how wide, in CSS pixels,
        /// that window then is (0 when not known). The engine takes a new zoom a while
        /// after it is asked to, and may set one of its own as a document loads.
        std::function<int()> fitWindow;
    };

    PageRender(QWebEnginePage* page, Inputs inputs, RendererWatchdog& watchdog, QObject* parent = nullptr);
    void start();

signals:
    void rendered(const dv::RenderedPage& printed);
    void failed(const QString& message, bool wholeRun);

private:
    void whenReady();
    void withSetup();
    // Readies the page for print, once its window has the width it prints at.
    void prepare();
    void probed(const QVariant& size);
    void placed(const QByteArray& content);

    QPointer<QWebEnginePage> page_;
    Inputs inputs_;
    // Since when the page is waited for to take its window's width.
    QElapsedTimer widthWait_;
    RendererWatchdog& watchdog_;
    PageSetup setup_;
    HeaderFooterTexts texts_;
    QPageLayout sheet_;
    // Points on the sheet per CSS pixel of the page.
    double scale_ = PointsPerCssPixel;
    QString title_;
    QUrl url_;
    // The document holds a password field.
    bool passwordField_ = false;
    // What ended the page's wait to be ready, and after how long.
    ReadyBy readyBy_ = ReadyBy::Delay;
    int readyMs_ = 0;
};

} // namespace dv
