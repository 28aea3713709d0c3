/*
 * A small browser window for signing in: a toolbar with back, forward, reload and an address field
 * sits over a web view showing a SignInPage. The page's url, title and load signals all go to
 * followPage, which syncs the address field, the title and the history buttons. A pop-up the site
 * opens becomes a new top-level SignInWindow, sharing the profile and the login handler. Logins go
 * from the page's loginHandler to the window's handler, and are refused without one. The window
 * deletes itself on close, detaching and deleting its page first.
 */
#include "signinwindow.h"

#include "silentpage.h"
#include "webenginebrowser.h"

#include <QAction>
#include <QAuthenticator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace dv
{

/// The sign-in window's page: a silent page (no permissions, file choosers or
/// downloads) that still shows a site's own dialogs and opens its pop-ups, since
/// sign-in pages use both.
class SignInPage : public SilentPage
{
public:
    SignInPage(QWebEngineProfile* profile, SignInWindow* window)
        : SilentPage(profile, window)
        , window_(window)
    {
    }

protected:
    // openPopUp makes a new parentless window here; the engine then loads the pop-up's content
    // into that window's page.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        SignInWindow* popUp = window_->openPopUp();
        return popUp ? popUp->page_ : nullptr;
    }
    void javaScriptAlert(const QUrl& origin, const QString& text) override
    {
        // Calling the base class brings back the engine's own dialogs, which SilentPage replaces
        // with silent answers.
        QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override
    {
        return QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value, QString* result) override
    {
        return QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }

private:
    // This points to the window that owns the page; the page does not own it.
    SignInWindow* window_;
};

SignInWindow::SignInWindow(QWebEngineProfile* profile, const QUrl& start, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , profile_(profile)
{
    setObjectName(QStringLiteral("signInWindow"));
    // On close the window is deleted, and the destructor then deletes the page.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sign In"));
    resize(900, 700);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 4, 4, 4);
    column->addLayout(bar);

    // Icon-only buttons take their hint as their name.
    auto button = [this, bar](const char* name, QStyle::StandardPixmap icon, const QString& hint,
                      const QKeySequence& key) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::NativeText)));
        b->setAccessibleName(hint);
        b->setShortcut(key);
        b->setFocusPolicy(Qt::StrongFocus);
        // The filter is installed only on toolbar controls, so Esc closes the window from there.
        b->installEventFilter(this);
        bar->addWidget(b);
        return b;
    };
    backButton_ = button("backButton", QStyle::SP_ArrowBack, QStringLiteral("Back"), QKeySequence::Back);
    forwardButton_ = button("forwardButton", QStyle::SP_ArrowForward, QStringLiteral("Forward"), QKeySequence::Forward);
    reloadButton_ = button("reloadButton", QStyle::SP_BrowserReload, QStringLiteral("Reload"), QKeySequence::Refresh);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setAccessibleName(QStringLiteral("Address"));
    address_->setPlaceholderText(QStringLiteral("Address of the page to sign in to"));
    address_->setClearButtonEnabled(true);
    address_->installEventFilter(this);
    bar->addWidget(address_, 1);

    view_ = new QWebEngineView(this);
    view_->setObjectName(QStringLiteral("signInView"));
    view_->setAccessibleName(QStringLiteral("Web page"));
    // The page is parented to the window, not the view, so the destructor removes it explicitly.
    page_ = new SignInPage(profile, this);
    // Without this, window.open would never reach createWindow, and pop-up sign-ins would not
    // open.
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    page_->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    view_->setPage(page_);
    column->addWidget(view_, 1);
    // At this point the view has no focus proxy yet, so the order ends on the view itself. It is
    // redone on each loadStarted.
    keepTabOrder();

    // Ctrl+L, as in browsers, goes back to the address.
    auto* toAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(toAddress, &QShortcut::activated, this, [this] {
        address_->setFocus(Qt::ShortcutFocusReason);
        address_->selectAll();
    });
    connect(address_, &QLineEdit::returnPressed, this, &SignInWindow::goToTyped);
    connect(backButton_, &QToolButton::clicked, view_, &QWebEngineView::back);
    connect(forwardButton_, &QToolButton::clicked, view_, &QWebEngineView::forward);
    connect(reloadButton_, &QToolButton::clicked, view_, &QWebEngineView::reload);
    connect(page_, &QWebEnginePage::urlChanged, this, &SignInWindow::followPage);
    connect(page_, &QWebEnginePage::titleChanged, this, &SignInWindow::followPage);
    connect(page_, &QWebEnginePage::loadFinished, this, &SignInWindow::followPage);
    // The view makes the widget that shows the page only once a page loads.
    connect(page_, &QWebEnginePage::loadStarted, this, &SignInWindow::keepTabOrder);
    // A pop-up sign-in closes itself once done.
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    // The window is passed as the parent for any dialog. With no handler set this answers false,
    // and SilentPage's authentication handler then clears auth, refusing the login.
    page_->loginHandler = [this](const QUrl& url, const QString& realm, bool proxy, QAuthenticator* auth) {
        return loginHandler_ && loginHandler_(this, url, realm, proxy, auth);
    };
    // Run before any load, so the field starts empty and both history buttons start disabled.
    followPage();
    if (start.isValid()) {
        view_->load(start);
        view_->setFocus();
    } else {
        address_->setFocus();
    }
}

SignInWindow::~SignInWindow()
{
    // The page goes before its view and the profile it belongs to.
    view_->setPage(nullptr);
    delete page_;
}

void SignInWindow::setLoginHandler(const LoginHandler& handler)
{
    loginHandler_ = handler;
}

SignInWindow* SignInWindow::openPopUp()
{
    // With no parent the pop-up outlives its opener, so the shared profile must outlive both.
    auto* popUp = new SignInWindow(profile_, QUrl(), nullptr);
    popUp->setLoginHandler(loginHandler_);
    popUp->resize(600, 650);
    popUp->show();
    return popUp;
}

void SignInWindow::keepTabOrder()
{
    setTabOrder(address_, backButton_);
    setTabOrder(backButton_, forwardButton_);
    setTabOrder(forwardButton_, reloadButton_);
    // Once a page has loaded, the focus proxy is the widget that shows the page, and tabbing
    // reaches it; until then the view takes its place.
    setTabOrder(reloadButton_, view_->focusProxy() ? view_->focusProxy() : view_);
}

void SignInWindow::goToTyped()
{
    // Blank text gives an empty QUrl, which is invalid, so nothing loads.
    const QUrl url = WebEngineBrowser::urlForAddress(address_->text());
    if (!url.isValid())
        return;
    view_->load(url);
    view_->setFocus();
}

void SignInWindow::followPage()
{
    // The address field keeps what the user is typing.
    if (!address_->hasFocus() || !address_->isModified())
        address_->setText(page_->url().toString());
    address_->setModified(false);
    const QString title = page_->title();
    // A title is the page's text: shown as it is, never as markup (window titles are plain).
    setWindowTitle(title.isEmpty() || title == page_->url().toString() ? QStringLiteral("Sign In")
                                                                        : QStringLiteral("Sign In - ") + title);
    // These are refreshed on every url, title and load-finished signal, so they track the history
    // as it changes.
    backButton_->setEnabled(page_->history()->canGoBack());
    forwardButton_->setEnabled(page_->history()->canGoForward());
}

bool SignInWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Esc on the window's own controls closes it; in the page it is the page's.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dv
