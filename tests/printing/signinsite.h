/*
 * Runs a plain-HTTP site on a loopback port the system picks, whose pages are granted or refused
 * by a session cookie, Basic credentials or an API key header. Each socket's readyRead gathers the
 * header block and any body its Content-Length announces. It stores the header block in requests
 * and hands both parts to respond, which decides by path and by what the headers carry. Tests load
 * pages through url and set thirdParty before requesting /needs-header or /to-third. Afterwards
 * they search what was sent with anyRequestHeld.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace dv::test
{

/// A site behind a sign-in, on loopback. Paths:
///   /signin         GET: a form (user, password); POST with the right ones sets the
///                   session cookie (a session cookie, no expiry) and goes to ?next=
///   /protected      "PROTECTED-CONTENT" with the session cookie, else 302 to the sign-in
///   /basic          "BASIC-CONTENT" with Basic credentials, else 401 (realm "Test Realm")
///   /both           "BOTH-CONTENT" with the cookie and the credentials
///   /needs-header   "HEADER-CONTENT" with the header X-Api-Key: ApiKey, else 403; it
///                   shows a picture from thirdParty, when set
///   /to-third       302 to thirdParty's /page
///   /page, /pic.png anything else: a plain page, a picture
/// Every request's headers are kept, so a test can see who was sent what.
class SignInSite : public QObject
{
public:
    // The values respond compares against: a test fills the sign-in form with User and Password
    // and sends ApiKey as X-Api-Key.
    static constexpr const char* User = "alice";
    static constexpr const char* Password = "wonder-land-7";
    static constexpr const char* SessionToken = "good-session-token";
    static constexpr const char* ApiKey = "api-key-31337";

    SignInSite()
    {
        // Every pending socket is taken on each newConnection; port 0 at listen lets the system
        // pick a free one.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    /// host: how the address names the loopback host ("127.0.0.1" or "localhost").
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(server_.serverPort()).arg(path);
    }
    /// Where /to-third and /needs-header lead: another site.
    QString thirdParty;
    /// The raw header block of every request, in order.
    QList<QByteArray> requests;

    // A plain substring search over every stored header block, for example to see whether the
    // session cookie or the API key was ever sent here.
    bool anyRequestHeld(const QByteArray& text) const
    {
        for (const QByteArray& request : requests)
            if (request.contains(text))
                return true;
        return false;
    }

private:
    static QByteArray page(const QByteArray& title, const QByteArray& body)
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body
            + "</body></html>";
    }

    // Every answer is labelled HTML, even an empty redirect. Connection: close and
    // disconnectFromHost end the socket after each answer despite the HTTP/1.1 status line.
    static void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers, const QByteArray& body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    // Lines are split on '\n' and trimmed, which removes the '\r'. Names compare without case and
    // the first match wins, so "Cookie: a=1" looked up as "cookie" gives a=1. A missing header
    // gives an empty array.
    static QByteArray header(const QByteArray& head, const QByteArray& name)
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& buffer = buffers_[socket];
            buffer += socket->readAll();
            // Waits for the blank line and then for as many body bytes as Content-Length names; a
            // missing length reads as 0. With the blank line at 100 and a length of 20, 124 bytes
            // must have arrived.
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            const qsizetype length = header(head, "content-length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffers_.remove(socket);
            // Only the header block is kept, not the body.
            requests << head;
            respond(socket, head, body);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void respond(QTcpSocket* socket, const QByteArray& head, const QByteArray& body)
    {
        // The target is parsed as a URL, so path holds no query. signedIn is a substring test on
        // the Cookie header, so other cookies beside the session do not matter.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        const QByteArray path = target.path().toLatin1();
        const bool signedIn = header(head, "cookie").contains(QByteArray("session=") + SessionToken);
        // An exact match of the Basic scheme against the base64 of User:Password.
        const bool authorized = header(head, "authorization")
            == "Basic " + (QByteArray(User) + ':' + Password).toBase64();
        const auto toSignIn = [&] {
            // Only the path goes into next; the query of the original request is not carried
            // along.
            answer(socket, "302 Found", "Location: /signin?next=" + path + "\r\n", QByteArray());
        };
        const auto askLogin = [&] {
            answer(socket, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"Test Realm\"\r\n",
                page("Login needed", "<h1>NO-CREDENTIALS</h1>"));
        };
        if (path == "/signin" && method == "POST") {
            // The form body is read as a query string, while next comes from the target's own
            // query and falls back to /page when empty.
            const QUrlQuery form(QString::fromUtf8(body));
            const QString next = QUrlQuery(target).queryItemValue(QStringLiteral("next"));
            if (form.queryItemValue(QStringLiteral("user")) == QLatin1String(User)
                && form.queryItemValue(QStringLiteral("password")) == QLatin1String(Password))
                answer(socket, "302 Found",
                    "Set-Cookie: session=" + QByteArray(SessionToken) + "; Path=/; HttpOnly\r\nLocation: "
                        + (next.isEmpty() ? QByteArray("/page") : next.toLatin1()) + "\r\n",
                    QByteArray());
            else
                answer(socket, "403 Forbidden", {}, page("Refused", "<h1>WRONG-PASSWORD</h1>"));
        } else if (path == "/signin") {
            // The form posts to /signin with the same query, so next survives the sign-in.
            answer(socket, "200 OK", {},
                page("Sign in",
                    "<h1>SIGN-IN-FORM</h1><form method=\"post\" action=\"/signin?" + target.query().toLatin1()
                        + "\"><input name=\"user\" autocomplete=\"username\"><input type=\"password\" name=\"password\">"
                          "<button type=\"submit\">Sign in</button></form>"));
        } else if (path == "/protected") {
            signedIn ? answer(socket, "200 OK", {}, page("Protected", "<h1>PROTECTED-CONTENT</h1>")) : toSignIn();
        } else if (path == "/basic") {
            authorized ? answer(socket, "200 OK", {}, page("Basic", "<h1>BASIC-CONTENT</h1>")) : askLogin();
        } else if (path == "/both") {
            // The cookie is checked before the credentials, so a request with neither goes to the
            // sign-in rather than getting a 401.
            if (!signedIn)
                toSignIn();
            else if (!authorized)
                askLogin();
            else
                answer(socket, "200 OK", {}, page("Both", "<h1>BOTH-CONTENT</h1>"));
        } else if (path == "/needs-header") {
            // The picture points at thirdParty, so a browser showing this page sends a request
            // there too, where a test can check whether the key went along.
            const QByteArray picture = thirdParty.isEmpty()
                ? QByteArray()
                : "<img src=\"" + thirdParty.toLatin1() + "/pic.png\" width=\"10\" height=\"10\">";
            if (header(head, "x-api-key") == ApiKey)
                answer(socket, "200 OK", {}, page("Header", "<h1>HEADER-CONTENT</h1>" + picture));
            else
                answer(socket, "403 Forbidden", {}, page("No key", "<h1>NO-KEY</h1>"));
        } else if (path == "/to-third") {
            // With thirdParty empty, the Location is just /page on this site.
            answer(socket, "302 Found", "Location: " + thirdParty.toLatin1() + "/page\r\n", QByteArray());
        } else if (path == "/pic.png") {
            // Written by hand because answer would label it HTML; the picture is empty, with
            // Content-Length 0.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        } else {
            answer(socket, "200 OK", {}, page("Page", "<h1>PLAIN-PAGE</h1>"));
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace dv::test
