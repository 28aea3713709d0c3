#include "browsingsession.h"

#include "credentialstore.h"
#include "errors.h"
#include "printinglog.h"
#include "silentpage.h"
#include "webenginebrowser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dv
{

namespace
{

const QString LockName = QStringLiteral("lock");
// Left by "Clear Browsing Data...": the site storage goes at the next opening.
const QString ClearMarkName = QStringLiteral("clear-site-storage");
// The engine's cookie database in its storage folder, and its journal.
const QStringList CookieFiles { QStringLiteral("Cookies"), QStringLiteral("Cookies-journal") };

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies the session's cookie database while its holder may be writing it: a copy
// is taken again when either file changed while it was read, so no half-written
// transaction is taken; the journal, copied along, lets the engine roll back one
// that was under way.
void copyCookies(const QString& from, const QString& to)
{
    auto stamp = [&from] {
        QStringList marks;
        for (const QString& name : CookieFiles) {
            const QFileInfo file(from + QLatin1Char('/') + name);
            marks << QStringLiteral("%1:%2:%3").arg(file.exists()).arg(file.size()).arg(
                         file.lastModified().toMSecsSinceEpoch());
        }
        return marks;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QStringList before = stamp();
        bool copied = true;
        for (const QString& name : CookieFiles) {
            const QString source = from + QLatin1Char('/') + name;
            const QString target = to + QLatin1Char('/') + name;
            QFile::remove(target);
            if (QFileInfo::exists(source) && !QFile::copy(source, target))
                copied = false;
        }
        if (copied && stamp() == before)
            return;
        QThread::msleep(50);
    }
    // Never still: the copy goes without cookies rather than with torn ones.
    for (const QString& name : CookieFiles)
        QFile::remove(to + QLatin1Char('/') + name);
    qCWarning(lcPrinting) << "the browsing session's cookies changed all the time they were copied; none are used";
}

// Whether this process still has a file under folder open.
bool holdsFilesUnder(const QString& folder)
{
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    if (prefix.size() <= 1)
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(prefix))
            return true;
    return false;
}

// The engine closes a profile's databases on its own threads some time after the
// profile is deleted, writing its last cookies then: waits for that, so that the
// session is whole on the disk before another process may take it.
void awaitStorageClosed(const QString& folder)
{
    const QDeadlineTimer deadline(10000);
    while (holdsFilesUnder(folder) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(20);
    }
    if (holdsFilesUnder(folder))
        qCWarning(lcPrinting) << "the engine still holds the browsing session open after 10 s";
}

} // namespace

/// Adds the run's headers to requests for the list's own hosts only.
class RequestHeaders : public QWebEngineUrlRequestInterceptor
{
public:
    RequestHeaders(std::vector<std::pair<QByteArray, QByteArray>> headers, const QStringList& hosts)
        : headers_(std::move(headers))
    {
        for (const QString& host : hosts)
            hosts_.insert(host.toLower());
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Each request asks anew, redirects included: a header given for the list's
        // site never reaches another one the page or a redirect leads to.
        if (!hosts_.contains(info.requestUrl().host().toLower()))
            return;
        for (const auto& [name, value] : headers_)
            info.setHttpHeader(name, value);
    }

private:
    std::vector<std::pair<QByteArray, QByteArray>> headers_;
    QSet<QString> hosts_;
};

QString BrowsingSession::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/dorvantis/session");
}

void BrowsingSession::makePrivate(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("The browsing session's folder \"%1\" cannot be made.").arg(folder));
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw AppError(QStringLiteral("The browsing session's folder \"%1\" cannot be made private: %2")
                           .arg(folder, systemError()));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            continue;
        ::chmod(QFile::encodeName(entry.filePath()).constData(), entry.isDir() ? 0700 : 0600);
    }
}

BrowsingSession::BrowsingSession(bool offTheRecord, const QString& folder, QObject* parent)
    : QObject(parent)
    , folder_(folder)
    , credentials_(std::make_unique<CredentialStore>())
{
    loginAnswer_ = [this](const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth) {
        return credentials_->answerFromStore(server, realm, proxy, auth);
    };
    if (offTheRecord) {
        kind_ = Kind::Private;
        openProfile(QString());
        return;
    }
    makePrivate(folder_);
    const QByteArray lockPath = QFile::encodeName(folder_ + QLatin1Char('/') + LockName);
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0)
        throw AppError(QStringLiteral("The browsing session's folder \"%1\" cannot be used: %2")
                           .arg(folder_, systemError()));
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        openKept(folder_);
    } else {
        ::close(lockFd_);
        lockFd_ = -1;
        openCopy(folder_);
    }
}

BrowsingSession::~BrowsingSession()
{
    if (WebEngineBrowser::pagesLeftPrinting()) {
        // A page of it is still being printed by the engine, which cannot close the
        // profile under it: the profile stays, as the page does, until the program ends.
        if (profile_)
            profile_->setParent(nullptr);
    } else {
        // The engine writes the session's last cookies as the profile goes; every page
        // of it must be gone by now.
        delete profile_;
        if (!storage_.isEmpty())
            awaitStorageClosed(storage_);
    }
    profile_ = nullptr;
    if (kind_ == Kind::Kept) {
        try {
            makePrivate(folder_);
        } catch (const std::exception& e) {
            qCWarning(lcPrinting) << errorMessage(e);
        }
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void BrowsingSession::openKept(const QString& folder)
{
    kind_ = Kind::Kept;
    storage_ = folder + QStringLiteral("/profile");
    if (QFileInfo::exists(folder + QLatin1Char('/') + ClearMarkName)) {
        // Held by no one now: what the engine kept open can go.
        QDir(storage_).removeRecursively();
        QFile::remove(folder + QLatin1Char('/') + ClearMarkName);
    }
    QDir().mkpath(storage_);
    openProfile(storage_);
}

void BrowsingSession::openCopy(const QString& folder)
{
    kind_ = Kind::Copy;
    copyFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dorvantis-session-XXXXXX"));
    if (!copyFolder_->isValid())
        throw AppError(QStringLiteral("A copy of the browsing session cannot be made: %1").arg(copyFolder_->errorString()));
    storage_ = copyFolder_->path();
    ::chmod(QFile::encodeName(storage_).constData(), 0700);
    copyCookies(folder + QStringLiteral("/profile"), storage_);
    makePrivate(storage_);
    openProfile(storage_);
}

void BrowsingSession::openProfile(const QString& storage)
{
    if (storage.isEmpty()) {
        profile_ = new QWebEngineProfile(this);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    } else {
        // The engine allows one profile per storage name and folder in a process.
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(storage.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        profile_ = new QWebEngineProfile(name, this);
        profile_->setPersistentStoragePath(storage);
        profile_->setCachePath(storage + QStringLiteral("/cache"));
        profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // Sign-in cookies are mostly session cookies: kept too, or no sign-in would
        // outlive the window it was made in.
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
        qCInfo(lcPrinting) << "download refused:" << download->url();
        download->cancel();
    });
}

QString BrowsingSession::notice() const
{
    switch (kind_) {
    case Kind::Kept:
        return {};
    case Kind::Copy:
        return QStringLiteral("Another instance is using the browsing session: this one uses a copy of its cookies "
                              "and keeps nothing of its own.");
    case Kind::Private:
        return QStringLiteral("Browsing off the record: nothing is kept.");
    }
    return {};
}

void BrowsingSession::clearBrowsingData()
{
    profile_->cookieStore()->deleteAllCookies();
    profile_->clearHttpCache();
    profile_->clearAllVisitedLinks();
    if (kind_ == Kind::Kept) {
        QFile mark(folder_ + QLatin1Char('/') + ClearMarkName);
        if (!mark.open(QIODevice::WriteOnly))
            throw AppError(QStringLiteral("The site storage cannot be marked for clearing: %1").arg(mark.errorString()));
    }
}

void BrowsingSession::addCookies(const QList<SessionCookie>& cookies, int timeoutMs)
{
    if (cookies.isEmpty())
        return;
    QWebEngineCookieStore* store = profile_->cookieStore();
    // Told apart by name and path: the engine writes domains its own way.
    QSet<QByteArray> waiting;
    for (const SessionCookie& cookie : cookies)
        waiting.insert(cookie.cookie.name() + '\t' + cookie.cookie.path().toUtf8());
    QEventLoop loop;
    const QMetaObject::Connection added
        = connect(store, &QWebEngineCookieStore::cookieAdded, &loop, [&](const QNetworkCookie& cookie) {
              waiting.remove(cookie.name() + '\t' + cookie.path().toUtf8());
              if (waiting.isEmpty())
                  loop.quit();
          });
    for (const SessionCookie& cookie : cookies)
        store->setCookie(cookie.cookie, cookie.origin);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!waiting.isEmpty())
        loop.exec();
    disconnect(added);
    if (!waiting.isEmpty())
        qCWarning(lcPrinting) << waiting.size() << "cookies were not confirmed by the engine in time";
}

void BrowsingSession::sendHeaders(
    const std::vector<std::pair<QByteArray, QByteArray>>& headers, const QStringList& hosts)
{
    if (headers.empty())
        return;
    headers_ = std::make_unique<RequestHeaders>(headers, hosts);
    profile_->setUrlRequestInterceptor(headers_.get());
    // A redirect keeps the headers of the request it follows, and the engine asks
    // no interceptor about it: its pages refuse one that leaves these hosts.
    QStringList lowered;
    for (const QString& host : hosts)
        lowered << host.toLower();
    profile_->setProperty(SilentPage::HeaderHostsProperty, lowered);
}

} // namespace dv
