#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QAuthenticator;
class QWidget;

namespace dv
{

/// Logins remembered for sites and proxies (HTTP authentication), kept in the
/// desktop's secret store (the Secret Service) and never in a file. All of them
/// live in one entry of the store, read once when first needed.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    struct Login {
        QString user;
        QString password;
    };

    /// service: the name the entry is kept under in the store.
    explicit CredentialStore(QString service = QStringLiteral("dorvantis"), QObject* parent = nullptr);

    /// What a login is remembered under: the server (or proxy) and the realm it names.
    static QString keyFor(const QUrl& server, const QString& realm, bool proxy);

    /// Whether the store can be reached; reads it the first time.
    bool available();
    /// Why not, for the user; empty when it can.
    QString unavailableReason();
    std::optional<Login> find(const QString& key);
    /// Remembers login under key. Raises dv::AppError when the store refuses.
    void remember(const QString& key, const Login& login);

    /// Fills auth with the login remembered for it, unless that login was given for
    /// it a moment ago (the server refused it). Asks no one.
    bool answerFromStore(const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth);
    /// Answers from the store, or else asks the user in a login box over parent
    /// (whose "Remember" keeps the login here).
    bool answerByAsking(QWidget* parent, const QUrl& server, const QString& realm, bool proxy, QAuthenticator* auth);

private:
    void load();
    void save();

    QString service_;
    bool loaded_ = false;
    QString unavailable_;
    QMap<QString, Login> logins_;
    // When a remembered login was last given, by key: asked again at once, it was refused.
    QHash<QString, qint64> givenAt_;
    QElapsedTimer clock_;
};

} // namespace dv
