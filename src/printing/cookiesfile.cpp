/*
 * Turns cookies in the Netscape text format into SessionCookie values. loadCookiesFile reads at
 * most 16 MB of a file and hands the bytes, with the current time, to parseCookiesText. That
 * function walks the text line by line and skips comments, blank lines and cookies already
 * expired. It raises an AppError naming the source and the line's number at the first bad line.
 * Each cookie it keeps carries its name, value, path and flags, and an origin address built from
 * its domain and its secure flag.
 */
#include "cookiesfile.h"

#include "errors.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <optional>

namespace dv
{

namespace
{

// Case and surrounding spaces do not matter, so " true " gives true. Anything else, the empty
// field included, gives nullopt, and the caller reports the line.
std::optional<bool> flag(const QByteArray& field)
{
    const QByteArray upper = field.trimmed().toUpper();
    if (upper == "TRUE")
        return true;
    if (upper == "FALSE")
        return false;
    return std::nullopt;
}

// Past the year 9999 a date means "never"; larger numbers would overflow the clock.
constexpr qint64 LatestExpiry = 253402300799;

} // namespace

QList<SessionCookie> parseCookiesText(const QByteArray& text, const QString& source, qint64 now)
{
    QList<SessionCookie> cookies;
    const QList<QByteArray> lines = text.split('\n');
    // i counts every line, comment lines too, so the number i + 1 in a message is the line's
    // number in the file.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Lines that end in "\r\n" would otherwise keep the "\r" in the value, which is the last
        // field.
        if (line.endsWith('\r'))
            line.chop(1);
        const auto bad = [&](const QString& why) {
            return AppError(QStringLiteral("%1, line %2: %3").arg(source).arg(i + 1).arg(why));
        };
        bool httpOnly = false;
        // This test must come before the general "#" test, or the line would be skipped as a
        // comment. The prefix is ten bytes long, and what follows it is an ordinary cookie line.
        if (line.startsWith("#HttpOnly_")) {
            httpOnly = true;
            line = line.mid(10);
        } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
            continue;
        }
        // The value is the rest of the line; a cookie without one may end after its name.
        QList<QByteArray> fields;
        qsizetype from = 0;
        // At most six tabs are split, so a value holding tabs stays whole. For example,
        // "a.com\tFALSE\t/\tFALSE\t0\tsid" has five tabs: that gives six fields, and an empty
        // value is then added. "a.com\tFALSE\t/" gives three fields and is refused.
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
        // An empty or non-numeric field leaves expiryOk false.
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
        // An expiry of 0 keeps the cookie for the session only. Any other expiry at or before now
        // drops the line without an error: with now 1000, an expiry of 1000 is left out.
        if (expiry != 0 && expiry <= now)
            continue;
        // A leading dot marks the cookie for subdomains even when the second field says FALSE. The
        // dots are stripped so the origin gets a bare host, and exactly one dot is put back on the
        // cookie's domain. For example, ".example.com" with FALSE gives the domain ".example.com"
        // and the host "example.com". Host-only cookies leave the domain unset.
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
            cookie.cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(std::min(expiry, LatestExpiry), Qt::UTC));
        if (forSubdomains)
            cookie.cookie.setDomain(QLatin1Char('.') + QString::fromUtf8(domain));
        // The secure flag picks https, so a secure cookie is set from an address that may carry
        // it.
        cookie.origin.setScheme(*secure ? QStringLiteral("https") : QStringLiteral("http"));
        cookie.origin.setHost(QString::fromUtf8(domain));
        cookie.origin.setPath(QStringLiteral("/"));
        // A host the address cannot take (bytes that are no text, say) is dropped
        // by it silently, which would leave a cookie for no host at all.
        if (!cookie.origin.isValid() || cookie.origin.host().isEmpty())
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
    // One byte past the limit is asked for, so a file of exactly 16 MB passes and a larger one is
    // caught without reading all of it.
    const QByteArray text = file.read(MaxBytes + 1);
    if (text.size() > MaxBytes)
        throw AppError(QStringLiteral("The cookies file \"%1\" is larger than 16 MB.").arg(path));
    if (file.error() != QFile::NoError)
        throw AppError(QStringLiteral("The cookies file \"%1\" cannot be read: %2").arg(path, file.errorString()));
    // Expiry is judged against the moment of loading.
    return parseCookiesText(text, path, QDateTime::currentSecsSinceEpoch());
}

} // namespace dv
