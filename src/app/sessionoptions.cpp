/*
 * Turns the --private, --cookies and --header options into a SessionRequest and carries it through
 * a run. readSessionOptions fills and checks the request. sessionJournalRecord keeps only flags
 * and header names, so checkSessionForResume can require a resumed run to give the cookies file
 * and headers again. readScriptSessionInput reads the file and parses the headers. openRunSession
 * then builds the BrowsingSession from the request and that input.
 */
#include "sessionoptions.h"

#include "browsingsession.h"
#include "errors.h"

#include <QFileInfo>
#include <QJsonArray>

namespace dv {

namespace {

const QString Private = QStringLiteral("private");
const QString Cookies = QStringLiteral("cookies");
const QString Header = QStringLiteral("header");

} // namespace

void addSessionOptions(QCommandLineParser& parser)
{
    parser.addOption(QCommandLineOption(Private,
        QStringLiteral("Browses off the record: the kept browsing session is neither used nor changed.")));
    parser.addOption(QCommandLineOption(Cookies,
        QStringLiteral("With --print-all: loads the cookies of <file> (Netscape cookies.txt, as curl -c and "
                       "browsers' export tools write it) into the run's session."),
        QStringLiteral("file")));
    parser.addOption(QCommandLineOption(Header,
        QStringLiteral("With --print-all: sends the header \"Name: value\" with every request to a host of the "
                       "list's entries, and to no other host; may be given more than once."),
        QStringLiteral("header")));
}

QString readSessionOptions(const QCommandLineParser& parser, bool printAll, SessionRequest& request)
{
    request.offTheRecord = parser.isSet(Private);
    // An empty --cookies value is refused, and any other is made absolute against the current
    // folder.
    if (parser.isSet(Cookies)) {
        const QString file = parser.value(Cookies);
        if (file.isEmpty())
            return QStringLiteral("--cookies needs a value that is not empty.");
        request.cookiesFile = QFileInfo(file).absoluteFilePath();
    }
    request.headers = parser.values(Header);
    // Every header is parsed here, before the --print-all checks below. A malformed header is
    // therefore reported first, even on a run without --print-all.
    for (const QString& header : std::as_const(request.headers)) {
        try {
            parseHeaderOption(header);
        } catch (const std::exception& e) {
            return errorMessage(e);
        }
    }
    if (!printAll && !request.cookiesFile.isEmpty())
        return QStringLiteral("--cookies needs --print-all.");
    if (!printAll && !request.headers.isEmpty())
        return QStringLiteral("--header needs --print-all.");
    return {};
}

QJsonObject sessionJournalRecord(const SessionRequest& request)
{
    QJsonArray names;
    for (const QString& header : request.headers)
        names.append(QString::fromUtf8(parseHeaderOption(header).first));
    return {{QStringLiteral("private"), request.offTheRecord},
        {QStringLiteral("cookies"), !request.cookiesFile.isEmpty()}, {QStringLiteral("header_names"), names}};
}

void checkSessionForResume(const QJsonObject& journalSettings, const SessionRequest& request)
{
    const QJsonObject before = journalSettings.value(QStringLiteral("session")).toObject();
    QStringList missing;
    // A flag that was off before asks nothing now: a resumed run may add --private or --cookies
    // freely.
    if (before.value(QStringLiteral("private")).toBool() && !request.offTheRecord)
        missing << QStringLiteral("--private");
    if (before.value(QStringLiteral("cookies")).toBool() && request.cookiesFile.isEmpty())
        missing << QStringLiteral("--cookies FILE");
    QStringList given;
    // Names are compared in lower case, so 'x-token' given now matches 'X-Token' in the journal. A
    // header given only now is not a conflict.
    for (const QString& header : request.headers)
        given << QString::fromUtf8(parseHeaderOption(header).first).toLower();
    for (const QJsonValue& name : before.value(QStringLiteral("header_names")).toArray())
        if (!given.contains(name.toString().toLower()))
            missing << QStringLiteral("--header '%1: ...'").arg(name.toString());
    // Every missing option is gathered first, so one error names them all, joined by commas.
    if (!missing.isEmpty())
        throw AppError(QStringLiteral("The stopped print run was started with %1, which its journal does not keep: "
                                      "give the same again with --resume.")
                           .arg(missing.join(QStringLiteral(", "))));
}

ScriptSessionInput readScriptSessionInput(const SessionRequest& request)
{
    ScriptSessionInput input;
    // Without a cookies file the input's cookie list stays empty.
    if (!request.cookiesFile.isEmpty())
        input.cookies = loadCookiesFile(request.cookiesFile);
    for (const QString& header : request.headers)
        input.headers.push_back(parseHeaderOption(header));
    return input;
}

std::unique_ptr<BrowsingSession> openRunSession(const SessionRequest& request, const ScriptSessionInput& input,
    const QStringList& entries, const std::function<void(const QString&)>& write)
{
    auto session = std::make_unique<BrowsingSession>(request.offTheRecord);
    // Only a copy of a session held by another instance is announced on write. A private or kept
    // session writes nothing here.
    if (session->kind() == BrowsingSession::Kind::Copy)
        write(session->notice());
    session->addCookies(input.cookies);
    // Headers are restricted to the hosts that entryHosts derives from the run's entries.
    session->sendHeaders(input.headers, entryHosts(entries));
    return session;
}

} // namespace dv
