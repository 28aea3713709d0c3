#include "sessioninput.h"

#include "errors.h"
#include "webenginebrowser.h"

#include <algorithm>
#include <optional>

namespace dv
{

namespace
{

bool isTokenChar(char c)
{
    static const QByteArray others("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || others.contains(c);
}

} // namespace

std::pair<QByteArray, QByteArray> parseHeaderOption(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        // Not repeated: a header given without its colon may still be a secret.
        throw AppError(QStringLiteral("--header takes \"Name: value\", and one given has no colon."));
    const QByteArray name = text.left(colon).trimmed().toUtf8();
    const QByteArray value = text.mid(colon + 1).trimmed().toUtf8();
    // Nor is a name that is none: it may be a secret given without its colon.
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
        throw AppError(QStringLiteral("--header: a header's name, before its colon, is not a header name (letters, "
                                      "digits and !#$%&'*+-.^_`|~ only)."));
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
