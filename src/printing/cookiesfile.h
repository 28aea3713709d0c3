#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

namespace dv
{

/// A cookie for the session, with the address it is set for: the engine takes a
/// host-only cookie from its origin alone.
struct SessionCookie {
    QNetworkCookie cookie;
    QUrl origin;
};

/// Reads cookies in the Netscape format that browsers' export tools and curl -c
/// write: one cookie a line, seven fields apart by tabs (domain, subdomains too
/// TRUE/FALSE, path, secure TRUE/FALSE, expiry in seconds since 1970 or 0 for the
/// session, name, value); "#HttpOnly_" before a domain marks it HTTP-only; other
/// lines starting with "#" and empty lines say nothing. Cookies already expired at
/// now (seconds since 1970) are left out. Raises dv::AppError naming source and the
/// line's number for a line that is none of these.
QList<SessionCookie> parseCookiesText(const QByteArray& text, const QString& source, qint64 now);

/// The cookies of the file at path; raises dv::AppError when it cannot be read or
/// holds a bad line.
QList<SessionCookie> loadCookiesFile(const QString& path);

} // namespace dv
