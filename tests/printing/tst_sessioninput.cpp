// What scripts hand the browsing session: cookies files, --header options, the
// hosts headers go to, the sign-in page rule, the options on the command line and
// what a stopped run's journal asks of --resume. No engine, no widgets.
#include "commandline.h"
#include "errors.h"
#include "sessioninput.h"
#include "sessionoptions.h"

#include <QJsonArray>
#include <QtTest>

using namespace dv;

namespace {

// Reference time handed to parseCookiesText for expiry checks, in the same seconds unit as the
// jar's expiry field: a cookie expiring at 1700000000 is before it and dropped, while one at
// 1900000000 is after it and kept.
constexpr qint64 Now = 1'800'000'000;

// Runs the work and turns any std::exception it throws into its message text through errorMessage.
// An empty result means nothing was thrown, so callers test success with isEmpty(). Anything not
// derived from std::exception is not caught here.
QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return errorMessage(e);
    }
    return {};
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the rows that the slot of
// the same name without _data reads with QFETCH.
class TestSessionInput : public QObject {
    Q_OBJECT

private slots:
    void parseCookiesText_readsWhatBrowsersAndCurlWrite()
    {
        // The jar mixes CRLF line ends, comment lines, a blank line and an #HttpOnly_ prefixed
        // line. Its last line has no line end at all. The parser must cope with all of these.
        const QByteArray text = "# Netscape HTTP Cookie File\r\n"
                                "# https://curl.se/docs/http-cookies.html\r\n"
                                "\r\n"
                                "#HttpOnly_intranet.example\tFALSE\t/\tTRUE\t0\tsid\tabc=def\r\n"
                                ".example.org\tTRUE\t/app\tFALSE\t1900000000\ttheme\tdark mode\r\n"
                                "example.net\tTRUE\t/\tFALSE\t1700000000\told\tgone\r\n"
                                "example.com\tFALSE\t/\tFALSE\t0\tempty\t\r\n"
                                "example.com\tFALSE\t/\tFALSE\t0\tnovalue";
        const QList<SessionCookie> cookies = parseCookiesText(text, QStringLiteral("c.txt"), Now);
        // Five data lines go in and four come out, in file order, so the indexes below follow the
        // text.
        QCOMPARE(cookies.size(), 4); // the expired one is left out
        const QNetworkCookie& sid = cookies[0].cookie;
        QCOMPARE(sid.name(), QByteArray("sid"));
        QCOMPARE(sid.value(), QByteArray("abc=def"));
        QVERIFY(sid.isHttpOnly());
        QVERIFY(sid.isSecure());
        // An expiry field of 0 yields a cookie with no expiration date.
        QVERIFY(sid.isSessionCookie());
        QVERIFY(sid.domain().isEmpty()); // host-only: set from its origin
        // The expected origin is the host with the #HttpOnly_ prefix stripped, under https, with a
        // root path.
        QCOMPARE(cookies[0].origin, QUrl(QStringLiteral("https://intranet.example/")));
        const QNetworkCookie& theme = cookies[1].cookie;
        QCOMPARE(theme.domain(), QStringLiteral(".example.org"));
        QCOMPARE(theme.path(), QStringLiteral("/app"));
        // The value is taken whole, so the inner space survives.
        QCOMPARE(theme.value(), QByteArray("dark mode"));
        QCOMPARE(theme.expirationDate().toSecsSinceEpoch(), 1900000000);
        // An empty seventh field gives an empty value, not an error.
        QCOMPARE(cookies[2].cookie.value(), QByteArray());
        // The last line has only six fields and no trailing tab, yet it is accepted with that
        // name. Compare the three-field row in the failure table, which is refused.
        QCOMPARE(cookies[3].cookie.name(), QByteArray("novalue"));
    }

    // Each row pairs one malformed jar line with a phrase the error message must contain.
    void parseCookiesText_badLine_namesFileAndLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("too few fields") << QByteArray("example.com\tFALSE\t/") << QStringLiteral("seven fields");
        QTest::newRow("flag") << QByteArray("example.com\tyes\t/\tFALSE\t0\ta\tb") << QStringLiteral("TRUE or FALSE");
        QTest::newRow("secure") << QByteArray("example.com\tFALSE\t/\t1\t0\ta\tb") << QStringLiteral("TRUE or FALSE");
        QTest::newRow("expiry") << QByteArray("example.com\tFALSE\t/\tFALSE\tsoon\ta\tb") << QStringLiteral("expiry");
        QTest::newRow("negative expiry") << QByteArray("example.com\tFALSE\t/\tFALSE\t-5\ta\tb")
                                         << QStringLiteral("expiry");
        QTest::newRow("no name") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\t\tb") << QStringLiteral("no name");
        QTest::newRow("no domain") << QByteArray("\tFALSE\t/\tFALSE\t0\ta\tb") << QStringLiteral("not a domain");
        // The byte 0x80 makes the domain unusable as a host name, even though the field is not
        // empty.
        QTest::newRow("domain no host name") << QByteArray(".ex\x80" "ample.org\tTRUE\t/\tFALSE\t0\ta\tb")
                                             << QStringLiteral("not a domain");
        QTest::newRow("path") << QByteArray("example.com\tFALSE\tapp\tFALSE\t0\ta\tb") << QStringLiteral("path");
        // Fields are split only on tabs, so a space-separated line reads as too few fields.
        QTest::newRow("spaces for tabs") << QByteArray("example.com FALSE / FALSE 0 a b") << QStringLiteral("seven fields");
    }

    void parseCookiesText_badLine_namesFileAndLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, says);
        const QByteArray text = "# Netscape HTTP Cookie File\nexample.com\tFALSE\t/\tFALSE\t0\tok\tyes\n" + line + "\n";
        const QString failure = failureOf([&] { parseCookiesText(text, QStringLiteral("jar.txt"), Now); });
        QVERIFY2(failure.startsWith(QStringLiteral("jar.txt, line 3: ")), qPrintable(failure));
        QVERIFY2(failure.contains(says), qPrintable(failure));
    }

    void parseHeaderOption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("name"); // empty: refused
        QTest::addColumn<QByteArray>("value");
        // The name ends at the first colon, and the space after that colon is dropped from the
        // value.
        QTest::newRow("plain") << QStringLiteral("X-Api-Key: s3cret") << QByteArray("X-Api-Key") << QByteArray("s3cret");
        QTest::newRow("colon in value") << QStringLiteral("Authorization:Bearer a:b") << QByteArray("Authorization")
                                        << QByteArray("Bearer a:b");
        QTest::newRow("empty value") << QStringLiteral("X-Empty:") << QByteArray("X-Empty") << QByteArray();
        QTest::newRow("no colon") << QStringLiteral("X-Api-Key s3cret") << QByteArray() << QByteArray();
        QTest::newRow("no name") << QStringLiteral(": s3cret") << QByteArray() << QByteArray();
        QTest::newRow("space in name") << QStringLiteral("X Api: s3cret") << QByteArray() << QByteArray();
        // A CR LF inside the value must be refused, because it would let one option inject a
        // second header line.
        QTest::newRow("line break in value") << QStringLiteral("X-Api-Key: a\r\nHost: evil") << QByteArray()
                                             << QByteArray();
    }

    void parseHeaderOption()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        // Stays default-constructed when parsing throws. It is compared only on the success path.
        std::pair<QByteArray, QByteArray> header;
        const QString failure = failureOf([&] { header = dv::parseHeaderOption(option); });
        // An empty expected name marks a row that must be refused.
        if (name.isEmpty()) {
            QVERIFY(!failure.isEmpty());
            // A header's value may be a secret: it is never repeated.
            QVERIFY2(!failure.contains(QStringLiteral("s3cret")), qPrintable(failure));
            return;
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(header.first, name);
        QCOMPARE(header.second, value);
    }

    void entryHosts_webEntriesOnlyEachOnce()
    {
        // Hosts come back lower-cased, without ports, without duplicates, and in first-seen order.
        // A file path and a javascript: URL contribute nothing.
        QCOMPARE(entryHosts({QStringLiteral("https://Intranet.Example/a"), QStringLiteral("http://intranet.example:8080/b"),
                     QStringLiteral("/tmp/page.html"), QStringLiteral("javascript:alert(1)"),
                     QStringLiteral("http://127.0.0.1:9/x")}),
            (QStringList {QStringLiteral("intranet.example"), QStringLiteral("127.0.0.1")}));
    }

    void endedOnSignInForm_data()
    {
        QTest::addColumn<bool>("passwordField");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("final");
        QTest::addColumn<bool>("signIn");
        // A page with a password field counts as a sign-in only when the final URL differs from
        // the entry. A trailing slash or a fragment alone does not make the URLs differ, as the
        // fourth row shows.
        QTest::newRow("led to a form") << true << "http://h/report" << "http://h/login?next=/report" << true;
        QTest::newRow("another host's form") << true << "http://h/report" << "https://sso.h/auth" << true;
        QTest::newRow("the form itself") << true << "http://h/login" << "http://h/login" << false;
        QTest::newRow("trailing slash, anchor") << true << "http://h/account/" << "http://h/account#pw" << false;
        QTest::newRow("redirected, no form") << false << "http://h/report" << "http://h/report2" << false;
    }

    void endedOnSignInForm()
    {
        QFETCH(bool, passwordField);
        QFETCH(QString, entry);
        QFETCH(QString, final);
        QFETCH(bool, signIn);
        QCOMPARE(dv::endedOnSignInForm(passwordField, QUrl(entry), QUrl(final)), signIn);
    }

    // Each row is a full argument list, program name first, and the exact error text expected,
    // compared as a whole string.
    void sessionOptions_onCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString prog = QStringLiteral("dorvantis");
        QTest::newRow("private window") << QStringList {prog, QStringLiteral("--private")} << QString();
        QTest::newRow("cookies and headers") << QStringList {prog, QStringLiteral("--print-all"), QStringLiteral("--cookies"),
            QStringLiteral("c.txt"), QStringLiteral("--header"), QStringLiteral("A: 1"), QStringLiteral("--header"),
            QStringLiteral("B: 2"), QStringLiteral("x.html")} << QString();
        QTest::newRow("cookies without print-all")
            << QStringList {prog, QStringLiteral("--cookies"), QStringLiteral("c.txt")}
            << QStringLiteral("--cookies needs --print-all.");
        QTest::newRow("header without print-all") << QStringList {prog, QStringLiteral("--header"), QStringLiteral("A: 1")}
                                                  << QStringLiteral("--header needs --print-all.");
        QTest::newRow("header without colon") << QStringList {prog, QStringLiteral("--print-all"), QStringLiteral("--header"),
            QStringLiteral("A 1"), QStringLiteral("x.html")} << QStringLiteral("--header takes \"Name: value\", and one given has no colon.");
    }

    void sessionOptions_onCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString said;
        // The error text is written through the pointer. A request comes back only when that text
        // stays empty.
        const std::optional<CommandLineRequest> request = parseCommandLine(arguments, &said);
        QCOMPARE(said, error);
        QCOMPARE(request.has_value(), error.isEmpty());
        // Only the accepted row carries --header. The headers are kept as the raw option strings,
        // in the order given.
        if (request && arguments.contains(QStringLiteral("--header")))
            QCOMPARE(request->session.headers, (QStringList {QStringLiteral("A: 1"), QStringLiteral("B: 2")}));
    }

    // A stopped run's journal keeps which session options it had, never their values:
    // --resume needs them again and says which.
    void resume_missingSessionOptions_refusedNamingThem()
    {
        SessionRequest started;
        started.cookiesFile = QStringLiteral("/home/u/cookies.txt");
        started.headers = {QStringLiteral("X-Api-Key: s3cret")};
        // The record lists which session options were used. The check just after it proves the
        // header value is not serialized.
        const QJsonObject record = sessionJournalRecord(started);
        QVERIFY(!QJsonDocument(record).toJson().contains("s3cret"));
        // The record goes under the "session" key, which is where checkSessionForResume looks in a
        // journal's settings.
        const QJsonObject settings {{QStringLiteral("session"), record}};

        // Resuming with the same options as the started run raises nothing.
        QVERIFY(failureOf([&] { checkSessionForResume(settings, started); }).isEmpty());
        SessionRequest again;
        // A request with neither option must fail. The message names --cookies with a FILE
        // placeholder and the header by name, with its value elided.
        const QString failure = failureOf([&] { checkSessionForResume(settings, again); });
        QVERIFY2(failure.contains(QStringLiteral("--cookies FILE")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("--header 'X-Api-Key: ...'")), qPrintable(failure));
        // A journal from before these options asks for nothing.
        QVERIFY(failureOf([&] { checkSessionForResume(QJsonObject {}, again); }).isEmpty());
    }
};

// Builds the test executable without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestSessionInput)

#include "tst_sessioninput.moc"
