/*
 * Keeps HTTP and proxy logins in a single secret-store entry that holds one JSON object. Its keys
 * are keyFor strings, and each value holds "user" and "password". load reads the entry lazily,
 * once, and records in unavailable_ why the store failed or kept silent. find, available and
 * unavailableReason all go through load. remember reads the entry again, adds the login and writes
 * the whole map back through save. answerFromStore uses givenAt_ and clock_ to treat a second
 * request for the same key within five seconds as a refusal. answerByAsking falls back to a
 * LoginDialog.
 */
#include "credentialstore.h"

#include "errors.h"
#include "logindialog.h"
#include "printinglog.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace dv
{

namespace
{

// The one entry that holds every remembered login.
const QString EntryKey = QStringLiteral("site-logins");
// A store that does not answer in this time counts as not running.
constexpr int StoreTimeoutMs = 10000;
// Asked again this soon after a remembered login was given, the server refused it.
constexpr qint64 RefusedWithinMs = 5000;

// Runs job to its end; false when it did not end in time.
bool runJob(QKeychain::Job& job)
{
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // When the time runs out, the loop quits with ended still false.
    QTimer::singleShot(StoreTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // The job may finish within start(). In that case the loop is skipped, since waiting would
    // last the whole bound for a signal already sent.
    if (!ended)
        loop.exec();
    return ended;
}

} // namespace

CredentialStore::CredentialStore(QString service, QObject* parent)
    : QObject(parent)
    , service_(std::move(service))
{
    // All the times in givenAt_ are readings of this one clock.
    clock_.start();
}

QString CredentialStore::keyFor(const QUrl& server, const QString& realm, bool proxy)
{
    const int defaultPort = server.scheme() == QLatin1String("https") ? 443 : 80;
    return QStringLiteral("%1 %2://%3:%4 %5")
        .arg(proxy ? QStringLiteral("proxy") : QStringLiteral("site"), server.scheme(), server.host().toLower())
        .arg(server.port(defaultPort))
        .arg(realm);
}

void CredentialStore::load()
{
    if (loaded_)
        return;
    // Set before reading, so a store that fails or stays silent is not asked again on each later
    // call.
    loaded_ = true;
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(EntryKey);
    // Never a file instead of the store.
    job.setInsecureFallback(false);
    if (!runJob(job)) {
        unavailable_ = QStringLiteral("The secret store does not answer.");
        return;
    }
    // Nothing has been remembered yet, and the store counts as available.
    if (job.error() == QKeychain::EntryNotFound)
        return;
    if (job.error() != QKeychain::NoError) {
        unavailable_ = job.errorString();
        qCInfo(lcPrinting) << "no secret store:" << job.errorString();
        return;
    }
    // Text that is not a JSON object gives an empty object, so no logins and no error. A value
    // that is not an object gives an empty user and password.
    const QJsonObject all = QJsonDocument::fromJson(job.textData().toUtf8()).object();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        const QJsonObject login = it.value().toObject();
        logins_.insert(it.key(),
            { login.value(QStringLiteral("user")).toString(), login.value(QStringLiteral("password")).toString() });
    }
}

bool CredentialStore::available()
{
    load();
    return unavailable_.isEmpty();
}

QString CredentialStore::unavailableReason()
{
    load();
    if (unavailable_.isEmpty())
        return {};
    return QStringLiteral("No secret store (Secret Service) can be reached, so the login cannot be remembered: %1")
        .arg(unavailable_);
}

std::optional<CredentialStore::Login> CredentialStore::find(const QString& key)
{
    load();
    const auto it = logins_.constFind(key);
    if (it == logins_.constEnd())
        return std::nullopt;
    return *it;
}

void CredentialStore::remember(const QString& key, const Login& login)
{
    // Read afresh first: another instance may have remembered one meanwhile.
    loaded_ = false;
    // The read inserts into the map already held, so the entry written afterwards keeps both the
    // stored logins and the new one.
    load();
    if (!unavailable_.isEmpty())
        throw AppError(unavailableReason());
    logins_.insert(key, login);
    save();
}

void CredentialStore::save()
{
    // The whole map replaces the entry, as compact JSON.
    QJsonObject all;
    for (auto it = logins_.constBegin(); it != logins_.constEnd(); ++it)
        all.insert(it.key(), QJsonObject { { QStringLiteral("user"), it->user }, { QStringLiteral("password"), it->password } });
    QKeychain::WritePasswordJob job(service_);
    job.setKey(EntryKey);
    job.setInsecureFallback(false);
    job.setTextData(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
    if (!runJob(job))
        throw AppError(QStringLiteral("The secret store does not answer; the login is not remembered."));
    if (job.error() != QKeychain::NoError)
        throw AppError(QStringLiteral("The secret store did not keep the login: %1").arg(job.errorString()));
}

bool CredentialStore::answerFromStore(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth)
{
    const QString key = keyFor(server, realm, proxy);
    const std::optional<Login> login = find(key);
    if (!login)
        return false;
    const auto given = givenAt_.constFind(key);
    // For example, a login given at 12000 ms and asked for again at 14000 ms is 2000 ms old, under
    // 5000. It is taken as refused and removed, so a third request is answered from the store
    // again. Asked for at 20000 ms, it would be given again with a new time.
    if (given != givenAt_.constEnd() && clock_.elapsed() - *given < RefusedWithinMs) {
        qCInfo(lcPrinting) << "the remembered login was refused by" << server.host();
        givenAt_.remove(key);
        return false;
    }
    givenAt_.insert(key, clock_.elapsed());
    auth->setUser(login->user);
    auth->setPassword(login->password);
    return true;
}

bool CredentialStore::answerByAsking(
    QWidget* parent, const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth)
{
    if (answerFromStore(server, realm, proxy, auth))
        return true;
    // The box shows why a login cannot be remembered, and nothing when the store is available.
    LoginDialog dialog(server, realm, proxy, available() ? QString() : unavailableReason(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // auth is filled before remembering, so a store that fails still lets this login through once.
    // The failure is logged and not raised.
    auth->setUser(dialog.user());
    auth->setPassword(dialog.password());
    if (dialog.remember()) {
        try {
            remember(keyFor(server, realm, proxy), { dialog.user(), dialog.password() });
            // Given just now: should the server refuse it, the user is asked again.
            givenAt_.insert(keyFor(server, realm, proxy), clock_.elapsed());
        } catch (const std::exception& e) {
            qCWarning(lcPrinting) << errorMessage(e);
        }
    }
    return true;
}

} // namespace dv
