#pragma once

#include "sessioninput.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAuthenticator;
class QTemporaryDir;
class QWebEngineProfile;

namespace dv
{

class CredentialStore;
class RequestHeaders;

/// The engine profile the window and the command line browse with: cookies, cache
/// and site storage kept on disk between runs, so a page signed in to once prints
/// signed in later, or a profile off the record that keeps nothing.
///
/// One profile folder serves one process at a time: the engine keeps its cookie
/// database and site storage locked open while the profile lives, and a second
/// process opening them would lose or corrupt what the first writes. The first
/// instance to open the session holds it (a lock file in the folder); an instance
/// that starts while it is held browses with a copy of the session's cookies taken
/// at its start, in a private folder of its own, and keeps nothing of what it does.
/// A nightly run started while the window is open thus prints signed in as the
/// window is, and neither disturbs the other.
class BrowsingSession : public QObject
{
    Q_OBJECT

public:
    enum class Kind {
        /// Kept on disk: the session folder, held by this process.
        Kept,
        /// A copy of the kept session, held by another process: kept by no one.
        Copy,
        /// Off the record (--private): nothing on disk.
        Private,
    };

    /// Where the kept session lives: $XDG_DATA_HOME/dorvantis/session.
    static QString defaultFolder();

    /// Opens the session kept in folder, or a copy of it when another process holds
    /// it; with offTheRecord, a profile that keeps nothing. Raises dv::AppError when
    /// the folder cannot be made or made private to the user.
    explicit BrowsingSession(bool offTheRecord, const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~BrowsingSession() override;

    QWebEngineProfile* profile() const { return profile_; }
    Kind kind() const { return kind_; }
    /// A line for the user about the kind of session, when it is not the kept one.
    QString notice() const;

    /// Removes cookies, the cache and visited links at once. Site storage (local
    /// storage, databases) cannot be cleared while the engine holds it open: it goes
    /// when the session is next opened.
    void clearBrowsingData();

    /// Adds cookies to the session and returns once the engine has taken them all
    /// (or after timeoutMs), so the first load of a run already sends them.
    void addCookies(const QList<SessionCookie>& cookies, int timeoutMs = 10000);

    /// Sends headers (name, value) with every request to one of hosts, and with no
    /// other request.
    void sendHeaders(const std::vector<std::pair<QByteArray, QByteArray>>& headers, const QStringList& hosts);

    /// The logins remembered in the desktop's secret store.
    CredentialStore& credentials() const { return *credentials_; }

    /// Answers a login (HTTP or proxy authentication) a page of the session meets:
    /// fills auth and answers true, or answers false to refuse it.
    using LoginAnswer = std::function<bool(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth)>;
    /// How logins are answered; by default from the remembered ones alone, asking
    /// no one, as a run must.
    void setLoginAnswer(LoginAnswer answer) { loginAnswer_ = std::move(answer); }
    bool answerLogin(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth) const
    {
        return loginAnswer_ && loginAnswer_(server, realm, proxy, auth);
    }

    /// Makes the folder and every file and folder under it the user's alone (folders
    /// 0700, files 0600). Raises dv::AppError when the folder cannot be made.
    static void makePrivate(const QString& folder);

private:
    void openKept(const QString& folder);
    void openCopy(const QString& folder);
    void openProfile(const QString& storage);

    Kind kind_ = Kind::Private;
    QString folder_;
    QString storage_;
    int lockFd_ = -1;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<RequestHeaders> headers_;
    std::unique_ptr<CredentialStore> credentials_;
    LoginAnswer loginAnswer_;
    std::unique_ptr<QTemporaryDir> copyFolder_;
};

} // namespace dv
