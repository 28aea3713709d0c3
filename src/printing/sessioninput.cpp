#include "sessioninput.h"

#include "errors.h"
#include "webenginebrowser.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <optional>

namespace dv
{

namespace
{

std::optional<bool> flag(const QByteArray& field)
{
    const QByteArray upper = field.trimmed().toUpper();
    if (upper == "TRUE")
        return true;
    if (upper == "FALSE")
        return false;
    return std::nullopt;
}

bool isTokenChar(char c)
{
    static const QByteArray others("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || others.contains(c);
}

} // namespace

QList<SessionCookie> parseCookiesText(const QByteArray& text, const QString& source, qint64 now)
{
    QList<SessionCookie> cookies;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const auto bad = [&](const QString& why) {
            return AppError(QStringLiteral("%1, line %2: %3").arg(source).arg(i + 1).arg(why));
        };
        bool httpOnly = false;
        if (line.startsWith("#HttpOnly_")) {
            httpOnly = true;
            line = line.mid(10);
        } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
            continue;
        }
        // The value is the rest of the line; a cookie without one may end after its name.
        QList<QByteArray> fields;
        qsizetype from = 0;
        while (fields.size() < 6) {
            const qsizetype tab = line.indexOf('\t', from);
            if (tab < 0)
                break;
            fields << line.mid(from, tab - from);
            from = tab + 1;
        }
        fields << line.mid(from);
        if (fields.size() == 6)
            fields << QByteArray();
        if (fields.size() != 7)
            throw bad(QStringLiteral("a cookie needs seven fields apart by tabs (domain, subdomains, path, secure, "
                                     "expiry, name, value); this line has %1.")
                          .arg(fields.size()));
        QByteArray domain = fields[0].trimmed();
        const std::optional<bool> subdomains = flag(fields[1]);
        const QByteArray path = fields[2].trimmed();
        const std::optional<bool> secure = flag(fields[3]);
        bool expiryOk = false;
        const qint64 expiry = fields[4].trimmed().toLongLong(&expiryOk);
        const QByteArray name = fields[5];
        if (domain.isEmpty() || domain == "." || domain.contains(' ') || domain.contains('/'))
            throw bad(QStringLiteral("\"%1\" is not a domain.").arg(QString::fromUtf8(domain)));
        if (!subdomains || !secure)
            throw bad(QStringLiteral("the second and fourth fields must be TRUE or FALSE."));
        if (!expiryOk || expiry < 0)
            throw bad(QStringLiteral("the expiry must be a whole number of seconds since 1970, or 0."));
        if (name.isEmpty())
            throw bad(QStringLiteral("the cookie has no name."));
        if (!path.startsWith('/'))
            throw bad(QStringLiteral("the path must start with \"/\"."));
        if (expiry != 0 && expiry <= now)
            continue;
        const bool forSubdomains = *subdomains || domain.startsWith('.');
        while (domain.startsWith('.'))
            domain.remove(0, 1);
        SessionCookie cookie;
        cookie.cookie.setName(name);
        cookie.cookie.setValue(fields[6]);
        cookie.cookie.setPath(QString::fromUtf8(path));
        cookie.cookie.setSecure(*secure);
        cookie.cookie.setHttpOnly(httpOnly);
        if (expiry != 0)
            cookie.cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry));
        if (forSubdomains)
            cookie.cookie.setDomain(QLatin1Char('.') + QString::fromUtf8(domain));
        cookie.origin.setScheme(*secure ? QStringLiteral("https") : QStringLiteral("http"));
        cookie.origin.setHost(QString::fromUtf8(domain));
        cookie.origin.setPath(QStringLiteral("/"));
        if (!cookie.origin.isValid())
            throw bad(QStringLiteral("\"%1\" is not a domain.").arg(QString::fromUtf8(domain)));
        cookies << cookie;
    }
    return cookies;
}

QList<SessionCookie> loadCookiesFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("The cookies file \"%1\" cannot be read: %2").arg(path, file.errorString()));
    // A cookies file is small; a device or a huge file is no cookies file.
    constexpr qint64 MaxBytes = 16 * 1024 * 1024;
    const QByteArray text = file.read(MaxBytes + 1);
    if (text.size() > MaxBytes)
        throw AppError(QStringLiteral("The cookies file \"%1\" is larger than 16 MB.").arg(path));
    if (file.error() != QFile::NoError)
        throw AppError(QStringLiteral("The cookies file \"%1\" cannot be read: %2").arg(path, file.errorString()));
    return parseCookiesText(text, path, QDateTime::currentSecsSinceEpoch());
}

std::pair<QByteArray, QByteArray> parseHeaderOption(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        // Not repeated: a header given without its colon may still be a secret.
        throw AppError(QStringLiteral("--header takes \"Name: value\", and one given has no colon."));
    const QByteArray name = text.left(colon).trimmed().toUtf8();
    const QByteArray value = text.mid(colon + 1).trimmed().toUtf8();
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
        throw AppError(QStringLiteral("--header: \"%1\" is not a header name.").arg(QString::fromUtf8(name).left(40)));
    // The value is not repeated: it may be a secret.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        throw AppError(QStringLiteral("--header: the value of %1 holds a line break.").arg(QString::fromUtf8(name)));
    return {name, value};
}

bool endedOnSignInForm(bool passwordField, const QUrl& entryUrl, const QUrl& finalUrl)
{
    if (!passwordField)
        return false;
    const auto same = QUrl::RemoveFragment | QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    return entryUrl.adjusted(same) != finalUrl.adjusted(same);
}

QStringList entryHosts(const QStringList& entries)
{
    QStringList hosts;
    for (const QString& entry : entries) {
        const QUrl url = WebEngineBrowser::urlForAddress(entry);
        const QString scheme = url.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
            const QString host = url.host().toLower();
            if (!hosts.contains(host))
                hosts << host;
        }
    }
    return hosts;
}

} // namespace dv
