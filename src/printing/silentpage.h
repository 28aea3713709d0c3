#pragma once

#include <QWebEnginePage>

#include <functional>

class QAuthenticator;

namespace dv
{

/// A page that answers every question itself instead of asking the user: dialogs,
/// permission requests, file choosers, new windows and bad certificates are all
/// answered "no", so an unattended run never stops. A login is answered by its
/// loginHandler or its browsing session (with a remembered login), else refused.
class SilentPage : public QWebEnginePage
{
public:
    /// Asked about every navigation the page is to make; false refuses it.
    std::function<bool(const QUrl&, NavigationType, bool isMainFrame)> navigationFilter;
    /// Asked for a login the server (proxy: false) or the proxy wants, realm as the
    /// server names it; fills auth and answers true to log in, false to refuse it.
    /// Without it, the page's browsing session answers, if it has one.
    std::function<bool(const QUrl&, const QString& realm, bool proxy, QAuthenticator* auth)> loginHandler;

    SilentPage(QWebEngineProfile* profile, QObject* parent);

    /// A property of the profile: the hosts its requests carry the run's own headers
    /// to (a QStringList, lower case). A page refuses to follow a redirect from
    /// there to any other host, since the headers would go along.
    static constexpr const char* HeaderHostsProperty = "dvHeaderHosts";

protected:
    // The page's own answer to a login, else its browsing session's, else none.
    bool answerLogin(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth);
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString& message, int line, const QString& source) override;
};

} // namespace dv
