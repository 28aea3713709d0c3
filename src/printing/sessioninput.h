#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>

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

/// A --header option's "Name: value" as name and value. Raises dv::AppError for a
/// text without a colon, a name that is not an HTTP token, or a value that holds a
/// line break.
std::pair<QByteArray, QByteArray> parseHeaderOption(const QString& text);

/// Whether a printed page ended on a sign-in form: its document holds a password
/// field and it is not at the entry's own address (a sign-in page listed as
/// such, or a form to change a password, is the entry's own page).
bool endedOnSignInForm(bool passwordField, const QUrl& entryUrl, const QUrl& finalUrl);

/// The hosts of the list's web entries, lower case, each once.
QStringList entryHosts(const QStringList& entries);

} // namespace dv
