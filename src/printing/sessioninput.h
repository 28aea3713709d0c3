#pragma once

#include "cookiesfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace dv
{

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
