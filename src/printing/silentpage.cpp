/*
 * A page that answers every engine request itself. The constructor wires each request signal to an
 * automatic refusal: feature permissions, certificate errors, client certificates, full screen,
 * file system access, protocol handlers and quota. Server and proxy logins go through answerLogin:
 * the page's loginHandler first, then the BrowsingSession that parents the profile, else refused.
 * acceptNavigationRequest refuses a redirect off the header hosts before navigationFilter is
 * asked. Console messages go to the debug log.
 */
#include "silentpage.h"

#include "browsingsession.h"
#include "printinglog.h"

#include <QAuthenticator>
#include <QWebEngineProfile>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace dv
{

SilentPage::SilentPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::authenticationRequired, this, [this](const QUrl& url, QAuthenticator* auth) {
        if (!answerLogin(url, auth->realm(), false, auth))
            *auth = QAuthenticator();
    });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
        [this](const QUrl& url, QAuthenticator* auth, const QString& proxyHost) {
            // The handler sees the proxy as an http url built from its host alone. The page's url
            // is not passed on.
            QUrl proxy;
            proxy.setScheme(QStringLiteral("http"));
            proxy.setHost(proxyHost);
            Q_UNUSED(url);
            if (!answerLogin(proxy, auth->realm(), true, auth))
                *auth = QAuthenticator();
        });
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        // Rejected, the load fails and is reported as a navigation error.
        qCInfo(lcPrinting) << "certificate rejected:" << error.url() << error.description();
        error.rejectCertificate();
    });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
        [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
        [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    QT_WARNING_POP
}

bool SilentPage::answerLogin(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth)
{
    if (loginHandler)
        return loginHandler(server, realm, proxy, auth);
    // A page of the browsing session answers as the session does.
    if (const auto* session = qobject_cast<const BrowsingSession*>(profile()->parent()))
        return session->answerLogin(server, realm, proxy, auth);
    return false;
}

bool SilentPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeRedirect) {
        const QVariant hosts = profile()->property(HeaderHostsProperty);
        if (hosts.isValid() && !hosts.toStringList().contains(url.host().toLower())) {
            qCWarning(lcPrinting) << "redirect to another host refused, as the run's headers would go along:"
                                  << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
            return false;
        }
    }
    // With no filter set, every navigation that passed the redirect check is accepted.
    return !navigationFilter || navigationFilter(url, type, isMainFrame);
}

void SilentPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel, const QString& message, int line, const QString& source)
{
    // The message level is dropped, so every console message is logged at debug level.
    qCDebug(lcPrinting) << "page console:" << source << line << message;
}

} // namespace dv
