#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAuthenticator;
class QLineEdit;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace dv
{

class SignInPage;

/// A small browser of the program's own for signing in to sites the normal way
/// (forms, pop-up sign-in windows, redirects, two factors): what the sites set is
/// kept in the browsing session the runs print with. It has an address field,
/// back, forward and reload; downloads, permissions and file choosers stay
/// refused, as in runs. Closing it keeps the session. It deletes itself on close.
class SignInWindow : public QWidget
{
    Q_OBJECT

public:
    /// profile: the browsing session's, which must outlive the window. start: the
    /// page it opens at; none leaves it blank with the address field ready.
    SignInWindow(QWebEngineProfile* profile, const QUrl& start, QWidget* parent = nullptr);
    ~SignInWindow() override;

    QWebEngineView* view() const { return view_; }
    /// Answers HTTP and proxy logins in this window and the pop-ups it opens;
    /// without it, they are refused.
    using LoginHandler
        = std::function<bool(QWidget* window, const QUrl& url, const QString& realm, bool proxy, QAuthenticator* auth)>;
    void setLoginHandler(const LoginHandler& handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window for a page the site opens (a pop-up sign-in), its page returned.
    SignInWindow* openPopUp();
    void goToTyped();
    // Address, back, forward, reload, then the page, whatever widget shows it.
    void keepTabOrder();
    void followPage();

    QLineEdit* address_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QToolButton* forwardButton_ = nullptr;
    QToolButton* reloadButton_ = nullptr;
    QWebEngineView* view_ = nullptr;
    SignInPage* page_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    LoginHandler loginHandler_;

    friend class SignInPage;
};

} // namespace dv
