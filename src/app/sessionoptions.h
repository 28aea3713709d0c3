#pragma once

#include "sessioninput.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dv {

class BrowsingSession;

/// What the command line asks of the browsing session.
struct SessionRequest {
    /// --private: off the record, nothing kept.
    bool offTheRecord = false;
    /// --cookies FILE, as an absolute path; empty when not given.
    QString cookiesFile;
    /// --header 'Name: value', each as given.
    QStringList headers;
};

/// Declares --private, --cookies and --header on parser.
void addSessionOptions(QCommandLineParser& parser);

/// Reads the session options parser holds into request; gives the usage error's
/// message, or nothing. Cookies and headers are for --print-all runs only.
QString readSessionOptions(const QCommandLineParser& parser, bool printAll, SessionRequest& request);

/// What a run's journal keeps of its session options: whether it was private, had
/// cookies, and the names of its headers. Never a cookie or a header's value.
QJsonObject sessionJournalRecord(const SessionRequest& request);

/// Raises dv::AppError when the stopped run whose journal settings are given had
/// session options that request does not give again: they are not kept.
void checkSessionForResume(const QJsonObject& journalSettings, const SessionRequest& request);

/// The cookies and headers a run is to use, read and checked.
struct ScriptSessionInput {
    QList<SessionCookie> cookies;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

/// Reads the cookies file and the headers. Raises dv::AppError when the file cannot
/// be read or a line of it or a header is bad.
ScriptSessionInput readScriptSessionInput(const SessionRequest& request);

/// The session of a run from the command line, with the input's cookies in it and
/// its headers going to the hosts of entries. Says on write when it is a copy.
std::unique_ptr<BrowsingSession> openRunSession(const SessionRequest& request, const ScriptSessionInput& input,
    const QStringList& entries, const std::function<void(const QString&)>& write);

} // namespace dv
