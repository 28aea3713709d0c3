/*
 * Serves canned HTTP answers on a loopback port the system picks, over plain TCP or, given a TLS
 * configuration, over TLS. Each accepted socket gets a readyRead handler. It gathers bytes until
 * the header block ends, records the request in requests and paths, and then picks an answer by
 * path. Most answers are written at once by answer and closed; some are delayed by a timer tied to
 * the socket, and some sockets are left open in hanging_ so the client keeps waiting. The public
 * counters, lists and delays are plain fields that a test sets before loading pages and reads
 * afterwards.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace dv::test
{

/// A small web server on loopback for the engine's tests. Paths:
///   /page/NAME      200, a page showing NAME
///   /slow/NAME      200, a page showing NAME, sent after slowPageMs
///   /missing/NAME   404, a page showing NAME
///   /hang           accepts and never answers
///   /partial/NAME   200, the start of a page showing NAME, and then nothing more
///   /dialogs/NAME   a page that calls alert, confirm, prompt and window.open and
///                   asks for permissions while loading, then shows NAME and "after-dialogs"
///   /auth           401 asking for a login
///   /download       a file the browser would save
///   /loop/NAME      a page showing NAME whose script never yields once loaded
///   /slow.css       a stylesheet sent after slowCssMs, adding "STYLED-BY-CSS" after h1
///   /pic.png        a small picture
///   /slow-pic.png   the same picture, sent after slowPicMs
///   /endless/NAME   200, a page showing NAME with no length, and then nothing more
///   /error/NAME     500, a page showing NAME
///   /redirect/NAME  302 to /page/NAME
///   /redirect-loop  302 to itself
///   /hostile/KIND/NAME  a page showing NAME that misbehaves as KIND says (see hostileScript)
///   /site/NAME...   the page sitePages holds under NAME (what follows a '#' never reaches a server)
///   /late/MS/TEXT   200, TEXT as plain text, sent after MS milliseconds
///   /pic/ANYTHING   a small picture
/// Given a TLS configuration it serves the same over HTTPS.
class PageServer : public QObject
{
public:
    explicit PageServer(const QSslConfiguration& tls = QSslConfiguration())
    {
        // A non-null TLS configuration makes the server a QSslServer holding it; otherwise it is a
        // plain QTcpServer. The scheme that url uses follows the same test, so addresses and
        // transport agree.
        if (!tls.isNull()) {
            auto* ssl = new QSslServer();
            ssl->setSslConfiguration(tls);
            server_.reset(ssl);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        scheme_ = tls.isNull() ? QStringLiteral("http") : QStringLiteral("https");
        // Takes every socket that is waiting, so one signal standing for several connections still
        // serves them all; a second call finds the queue empty and does nothing.
        auto drain = [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                serve(socket);
        };
        // Both signals lead to drain, so sockets are picked up whichever of the two a server kind
        // emits for them.
        connect(server_.get(), &QTcpServer::newConnection, this, drain);
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, drain);
        server_->listen(QHostAddress::LocalHost, 0);
    }
    // Deleting the server first also deletes the sockets it handed out, which are its children,
    // before the other members are destroyed.
    ~PageServer() override { server_.reset(); }

    QString url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(server_->serverPort()).arg(path);
    }
    // Counts every request whose header block arrived, whatever it was answered with, including
    // ones never answered.
    int requests = 0;
    /// The paths asked for, in order.
    QList<QByteArray> paths;
    // Delays for /slow.css, /slow/NAME and /slow-pic.png. Each timer reads its value when the
    // request arrives, so a test can change it before the page is requested.
    int slowCssMs = 10000;
    int slowPageMs = 800;
    int slowPicMs = 10000;
    /// Pages served at /site/NAME.
    QHash<QByteArray, QByteArray> sitePages;

private:
    // The script goes before the h1, so anything it writes with document.write lands above the
    // heading that shows body.
    static QByteArray page(const QByteArray& body, const QByteArray& script = QByteArray())
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>test page</title></head><body>" + script
            + "<h1>" + body + "</h1></body></html>";
    }

    // What a hostile page does, by kind; each page shows its NAME all the same.
    static QByteArray hostileScript(const QByteArray& kind, const QByteArray& name)
    {
        // Every navigating kind leads to /page/NAME, so wherever the page ends up it still shows
        // the same NAME.
        const QByteArray target = "/page/" + name;
        if (kind == "print")
            return "<script>window.print(); onload = function () { window.print(); };</script>";
        if (kind == "hang-after-print")
            return "<script>addEventListener('afterprint', function () { setTimeout(function () { for (;;) {} }, 0); });"
                   "</script>";
        if (kind == "beforeunload")
            return "<script>onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };"
                   "</script>";
        if (kind == "popups")
            return "<script>onload = function () { window.open('/page/popup'); alert('x'); confirm('y'); };</script>";
        if (kind == "navigate-during")
            return "<script>location.replace('" + target + "');</script>";
        if (kind == "navigate-after")
            return "<script>onload = function () { setTimeout(function () { location.href = '" + target
                + "'; }, 200); };</script>";
        // refresh moves at once; refresh-late waits one second, so the page has already loaded
        // before it leaves.
        if (kind == "refresh")
            return "<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">";
        if (kind == "refresh-late")
            return "<meta http-equiv=\"refresh\" content=\"1; url=" + target + "\">";
        if (kind == "reload")
            return "<script>onload = function () { setTimeout(function () { location.reload(); }, 100); };</script>";
        if (kind == "download-during")
            return "<script>location.href = '/download';</script>";
        if (kind == "download-after")
            return "<a id=\"http\" href=\"/download\">file</a>"
                   "<a id=\"data\" href=\"data:text/plain,hello\" download=\"x.txt\">data</a>"
                   "<script>onload = function () { document.getElementById('http').click();"
                   " document.getElementById('data').click();"
                   " setTimeout(function () { location.href = '/download'; }, 300); };</script>";
        if (kind == "download-frame")
            return "<iframe src=\"/download\"></iframe>";
        if (kind == "close")
            return "<script>onload = function () { window.close(); };</script>";
        if (kind == "close-during")
            return "<script>window.close();</script>";
        if (kind == "permissions")
            return "<script>try { navigator.geolocation.getCurrentPosition(function () {}, function () {}); } catch (e) {}"
                   "try { Notification.requestPermission(); } catch (e) {}"
                   "try { navigator.mediaDevices.getUserMedia({ video: true, audio: true }).catch(function () {}); }"
                   " catch (e) {}"
                   "try { navigator.clipboard.readText().catch(function () {}); } catch (e) {}</script>";
        if (kind == "late")
            return "<script>onload = function () { setTimeout(function () {"
                   " document.body.insertAdjacentHTML('beforeend', '<p>late content</p>'); }, 300); };</script>";
        if (kind == "history")
            return "<script>for (var i = 0; i < 50; ++i) history.pushState({}, '', '#s' + i);"
                   " onload = function () { history.back(); history.go(-10); location.hash = 'end'; };</script>";
        // Two thousand copies of one paragraph make a page long enough to run over many sheets.
        if (kind == "huge")
            return "<div>" + QByteArray("<p>A long paragraph of filler text that fills sheet after sheet.</p>").repeated(2000)
                + "</div>";
        // An unknown kind adds nothing, which leaves a plain page showing NAME.
        return {};
    }

    // A fixed PNG held as base64 and decoded on each call; /pic.png, /pic/ANYTHING and
    // /slow-pic.png all send it.
    static QByteArray picture()
    {
        return QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    }

    // Uses HTTP/1.0 with an exact Content-Length and Connection: close. disconnectFromHost waits
    // until the written bytes are sent before closing, and the closed socket then deletes itself
    // through the disconnected connection made in serve.
    static void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers, const QByteArray& body)
    {
        socket->write("HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void serve(QTcpSocket* socket)
    {
        // The handler has the socket as its context, so it goes away with the socket. Bytes
        // collect in buffers_ until a blank line ends the header block; only the request line is
        // read, and any request body is ignored.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& buffer = buffers_[socket];
            buffer += socket->readAll();
            if (!buffer.contains("\r\n\r\n"))
                return;
            ++requests;
            // The target is the second space-separated word: "GET /page/a HTTP/1.1" gives
            // "/page/a", with any query included. A line with no space gives an empty path, which
            // falls through to the final 404.
            const QList<QByteArray> request = buffer.left(buffer.indexOf("\r\n")).split(' ');
            const QByteArray path = request.value(1);
            paths << path;
            // The buffer is dropped once the request is taken, before any answer is chosen.
            buffers_.remove(socket);
            // The socket stays open and unanswered; hanging_ holds it through a QPointer, which
            // turns null if a client disconnect deletes it.
            if (path == "/hang") {
                hanging_ << socket;
                return;
            }
            // Claims a million-byte body but sends only the head and about 2 KB of padding inside
            // an HTML comment, so the client sees a started document that never completes.
            // path.mid(9) drops "/partial/", so "/partial/abc" shows abc.
            if (path.startsWith("/partial/")) {
                const QByteArray start = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>partial</title>"
                                         "</head><body><h1>"
                    + path.mid(9) + "</h1><!-- " + QByteArray(2048, '.') + " -->";
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1000000\r\n\r\n"
                    + start);
                hanging_ << socket;
                return;
            }
            // Under HTTP/1.0 with no Content-Length, the body ends only when the connection
            // closes, and this server never closes it.
            if (path.startsWith("/endless/")) {
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page(path.mid(9)));
                hanging_ << socket;
                return;
            }
            if (path == "/slow.css") {
                // The socket is the timer's context, so if the client gives up and the socket is
                // deleted first, the delayed answer is dropped.
                QTimer::singleShot(slowCssMs, socket, [socket] {
                    answer(socket, "200 OK", "Content-Type: text/css\r\n",
                        "h1::after { content: \" STYLED-BY-CSS\"; }");
                });
                return;
            }
            if (path == "/slow-pic.png") {
                QTimer::singleShot(slowPicMs, socket, [socket] { answer(socket, "200 OK", "Content-Type: image/png\r\n", picture()); });
                return;
            }
            if (path.startsWith("/late/")) {
                // "/late/250/hi" splits into 250 and hi, so after 250 ms the body is hi. A delay
                // that is not a number reads as 0.
                const QList<QByteArray> parts = path.mid(6).split('/');
                QTimer::singleShot(parts.value(0).toInt(), socket, [socket, text = parts.value(1)] {
                    answer(socket, "200 OK", "Content-Type: text/plain; charset=utf-8\r\n", text);
                });
                return;
            }
            if (path.startsWith("/slow/")) {
                QTimer::singleShot(slowPageMs, socket, [socket, name = path.mid(6)] {
                    answer(socket, "200 OK", "Content-Type: text/html; charset=utf-8\r\n", page(name));
                });
                return;
            }
            // Every remaining path is answered at once; these defaults hold unless a branch
            // changes them.
            QByteArray status = "200 OK";
            QByteArray headers = "Content-Type: text/html; charset=utf-8\r\n";
            QByteArray body;
            // Each mid offset is the length of its prefix, so "/page/abc" gives abc.
            if (path.startsWith("/page/")) {
                body = page(path.mid(6));
            } else if (path.startsWith("/missing/")) {
                status = "404 Not Found";
                body = page(path.mid(9));
            } else if (path.startsWith("/dialogs/")) {
                body = page(path.mid(9),
                    "<script>alert('a'); confirm('c'); prompt('p', 'x'); window.open('about:blank');"
                    "try { navigator.geolocation.getCurrentPosition(function(){}, function(){}); } catch (e) {}"
                    "try { Notification.requestPermission(); } catch (e) {}"
                    "try { document.documentElement.requestFullscreen(); } catch (e) {}"
                    "document.write('<p>after-dialogs</p>');</script>");
            } else if (path.startsWith("/error/")) {
                status = "500 Internal Server Error";
                body = page(path.mid(7));
            } else if (path.startsWith("/redirect/")) {
                status = "302 Found";
                // A redirect sends no body, so its Content-Length is 0.
                headers += "Location: /page/" + path.mid(10) + "\r\n";
            } else if (path == "/redirect-loop") {
                status = "302 Found";
                headers += "Location: /redirect-loop\r\n";
            } else if (path.startsWith("/hostile/")) {
                // "/hostile/print/abc" splits into kind print and NAME abc; any segments after
                // NAME are ignored.
                const QList<QByteArray> parts = path.mid(9).split('/');
                body = page(parts.value(1), hostileScript(parts.value(0), parts.value(1)));
            } else if (path == "/auth") {
                status = "401 Unauthorized";
                headers += "WWW-Authenticate: Basic realm=\"test\"\r\n";
                body = page("login needed");
            } else if (path.startsWith("/loop/")) {
                // The endless loop starts 100 ms after the script runs, so the page can finish
                // loading first.
                body = page(path.mid(6), "<script>setTimeout(function () { for (;;) {} }, 100);</script>");
            } else if (path.startsWith("/site/") && sitePages.contains(path.mid(6).split('?').value(0))) {
                body = sitePages.value(path.mid(6).split('?').value(0));
            } else if (path == "/pic.png" || path.startsWith("/pic/")) {
                // headers is replaced, not appended to, so the HTML content type is dropped.
                headers = "Content-Type: image/png\r\n";
                body = picture();
            } else if (path == "/download") {
                headers = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                          "filename=\"x.bin\"\r\n";
                body = QByteArray(4096, 'x');
            } else {
                status = "404 Not Found";
                body = page("no such page");
            }
            answer(socket, status, headers, body);
        });
        // A socket deletes itself once disconnected, whether the server closed it or the client
        // did.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
    QString scheme_;
    // Partial header blocks per socket, kept only until the blank line of their request arrives.
    QHash<QTcpSocket*, QByteArray> buffers_;
    // Sockets left open on purpose; QPointer lets an entry go null when its socket is deleted.
    QList<QPointer<QTcpSocket>> hanging_;
};

} // namespace dv::test
