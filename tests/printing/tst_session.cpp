// The browsing session against a loopback site behind a sign-in: signing in in the
// sign-in window and printing the protected page from a separate --print-all
// process, a second instance while the session is held, --private printing the
// sign-in form marked as such, --cookies and --header (never sent to another
// host, never written down), their usage errors, and the session folder's modes.
// Needs the private_cups fixture (the default printer's page set-up).
#include "browsingsession.h"
#include "credentialstore.h"
#include "errors.h"
#include "logindialog.h"
#include "privatecups.h"
#include "signinsite.h"
#include "signinwindow.h"
#include "mainwindow.h"
#include "named.h"
#include "pagelistbox.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QCheckBox>
#include <QLabel>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QLineEdit>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using dv::BrowsingSession;
using dv::test::PrivateCups;
using dv::test::SignInSite;

namespace {

struct Run {
    int exitCode = -1;
    QString err;
};

struct Fixture {
    Fixture() { site.thirdParty = third.url(QString(), QStringLiteral("localhost")); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString sessionFolder() const { return path(QStringLiteral("data/dorvantis/session")); }

    // The program with no display, its data, settings and journals here; variables
    // given with an empty value are taken out.
    Run run(const QStringList& arguments, const QMap<QString, QString>& variables = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            it.value().isEmpty() ? env.remove(it.key()) : env.insert(it.key(), it.value());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // The site answers from this process's event loop, so the wait runs it.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(DV_EXECUTABLE_PATH), arguments);
        loop.exec();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
    }
    // A --print-all run of entries into the PDF folder "out", with a report.
    Run printAll(const QStringList& entries, const QStringList& options = {}, const QMap<QString, QString>& variables = {})
    {
        QDir(path(QStringLiteral("out"))).removeRecursively();
        return run(QStringList {QStringLiteral("--print-all"), QStringLiteral("--delay"), QStringLiteral("0"),
                       QStringLiteral("--pdf-dir"), path(QStringLiteral("out")), QStringLiteral("--report"),
                       path(QStringLiteral("report.jsonl"))}
                + options + entries,
            variables);
    }
    // The text of each PDF printed, in list order.
    QStringList printedTexts() const
    {
        QStringList texts;
        const QDir out(path(QStringLiteral("out")));
        for (const QString& file : out.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
            texts << PrivateCups::pdfText(out.filePath(file));
        return texts;
    }
    QList<QJsonObject> reportEntries() const
    {
        QFile file(path(QStringLiteral("report.jsonl")));
        file.open(QIODevice::ReadOnly);
        QList<QJsonObject> entries;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value(QStringLiteral("type")).toString() == QLatin1String("entry"))
                entries << record;
        }
        return entries;
    }
    QString writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }
    // Every file under the test's folder that holds text.
    QStringList filesHolding(const QByteArray& text) const
    {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            if (name.contains(QLatin1String("/data/")))
                continue; // the session itself holds cookies, in its private folder
            QFile file(name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << name;
        }
        return found;
    }

    QTemporaryDir dir;
    SignInSite site;
    SignInSite third;
};

// A Secret Service of the test's own: gnome-keyring on a private D-Bus session,
// its keyring unlocked with a password of its own. This process and the programs
// it starts use it from start() on.
struct SecretService {
    bool start()
    {
        // Sessions of their own: what the keyring signals as it ends reaches no one here.
        for (QProcess* process : {&bus, &keyring})
            process->setChildProcessModifier([] { ::setsid(); });
        bus.setProgram(QStringLiteral("dbus-daemon"));
        bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus.start();
        if (!bus.waitForReadyRead(10000))
            return false;
        const QByteArray address = bus.readLine().trimmed();
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        keyring.setProcessEnvironment(env);
        keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets")});
        keyring.start();
        if (!keyring.waitForStarted(10000))
            return false;
        keyring.write("keyring-password-for-tests\n");
        keyring.closeWriteChannel();
        // Asked before the keyring holds its name, the bus would start the system's
        // own keyring, without the unlocked collection: wait, asking the bus alone.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                    QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished(10000);
            if (ask.readAllStandardOutput().contains("boolean true"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    // Remembers a login as "Remember" in the login box does; the keyring makes its
    // collection a while after it started, so this tries until it can.
    bool remember(const QString& key, const QString& user, const QString& password)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (helper({QStringLiteral("--remember"), key, user, password}))
                return true;
            QTest::qWait(300);
        }
        return false;
    }
    // The store is used from a process of its own: a process whose bus goes away
    // while it holds a connection to it is ended by the D-Bus library.
    static bool helper(const QStringList& arguments)
    {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    ~SecretService()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        for (QProcess* process : {&keyring, &bus}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;
};

// What is not the user's alone in folder: anything but folders 0700 and files 0600.
QStringList notPrivate(const QString& folder)
{
    QStringList open;
    auto check = [&open](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 0777) != wanted)
            open << QStringLiteral("%1 %2").arg(path).arg(st.st_mode & 0777, 0, 8);
    };
    check(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return open;
}

// Signs in on the site's form in the sign-in window, as a person would, and
// waits for the page it was after.
void signIn(BrowsingSession& session, const SignInSite& site)
{
    QPointer<dv::SignInWindow> window = new dv::SignInWindow(session.profile(), QUrl(site.url(QStringLiteral("/protected"))));
    window->show();
    QWebEnginePage* page = window->view()->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Sign in"), 30000);
    page->runJavaScript(QStringLiteral("document.querySelector('[name=user]').value = '%1';"
                                       "document.querySelector('[name=password]').value = '%2';"
                                       "document.querySelector('button').click();")
                            .arg(QLatin1String(SignInSite::User), QLatin1String(SignInSite::Password)));
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Protected"), 30000);
    window->close();
    QTRY_VERIFY(window.isNull());
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(PrivateCups().select(), "the private_cups fixture is not running"); }

    void signInWindow_thenPrintAllProcess_printsProtectedPageSignedIn()
    {
        Fixture f;
        {
            BrowsingSession session(false, f.sessionFolder());
            QCOMPARE(session.kind(), BrowsingSession::Kind::Kept);
            signIn(session, f.site);
        }
        QVERIFY2(notPrivate(f.sessionFolder()).isEmpty(), qPrintable(notPrivate(f.sessionFolder()).join('\n')));

        const Run run = f.printAll({f.site.url(QStringLiteral("/protected"))});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Page 1 of 1: printed\n")), qPrintable(run.err));
        const QStringList texts = f.printedTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(QStringLiteral("PROTECTED-CONTENT")), qPrintable(texts[0]));
        QVERIFY(!f.reportEntries().value(0).contains(QStringLiteral("signInPage")));
        QVERIFY2(notPrivate(f.sessionFolder()).isEmpty(), qPrintable(notPrivate(f.sessionFolder()).join('\n')));
    }

    // "Sign In..." opens at the caret entry, every control named and reachable by
    // Tab; "Clear Browsing Data..." asks first, and then the sign-in is gone.
    void window_signInAndClearBrowsingData_fromBrowserMenu()
    {
        Fixture f;
        BrowsingSession session(false, f.sessionFolder());
        dv::test::WindowFixture w;
        AppParts parts;
        parts.executablePath = QStringLiteral(DV_EXECUTABLE_PATH);
        parts.unattended = true;
        parts.session = &session;
        w.form = std::make_unique<MainWindow>(w.services, parts);
        w.form->show();
        w.setPages({f.site.url(QStringLiteral("/page")), f.site.url(QStringLiteral("/protected"))});
        dv::test::named<PageListBox>(*w.form, "pageList")->setCurrentRow(1);
        auto openSignIn = [&] {
            dv::test::named<QAction>(*w.form, "signInAction")->trigger();
            auto* window = w.form->findChild<dv::SignInWindow*>();
            return window;
        };

        dv::SignInWindow* window = openSignIn();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->view()->page()->title(), QStringLiteral("Sign in"), 30000);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* address = dv::test::named<QLineEdit>(*window, "addressField");
        QCOMPARE(address->accessibleName(), QStringLiteral("Address"));
        address->setFocus();
        QStringList chain;
        QStringList buttons;
        for (auto* button : window->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            buttons << button->accessibleName();
        QCOMPARE(buttons, (QStringList {QStringLiteral("Back"), QStringLiteral("Forward"), QStringLiteral("Reload")}));
        // Back and Forward have nowhere to go yet, so Tab passes them by.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // The page's own widget sits inside the view, which carries the name.
            chain << (window->view()->isAncestorOf(focus) ? window->view()->accessibleName() : focus->accessibleName());
        }
        QCOMPARE(chain, (QStringList {QStringLiteral("Reload"), QStringLiteral("Web page")}));
        window->close();
        QTRY_VERIFY(!w.form->findChild<dv::SignInWindow*>());
        signIn(session, f.site);

        w.dialogs.answerYes = false;
        dv::test::named<QAction>(*w.form, "clearBrowsingDataAction")->trigger();
        QCOMPARE(w.dialogs.questions.size(), 1);
        window = openSignIn();
        QTRY_COMPARE_WITH_TIMEOUT(window->view()->page()->title(), QStringLiteral("Protected"), 30000);
        window->close();
        QTRY_VERIFY(!w.form->findChild<dv::SignInWindow*>());

        w.dialogs.answerYes = true;
        dv::test::named<QAction>(*w.form, "clearBrowsingDataAction")->trigger();
        QCOMPARE(w.dialogs.questions.size(), 2);
        // The engine clears on threads of its own, and says nothing when done; a
        // person takes longer than this to open the window again.
        QTest::qWait(1000);
        window = openSignIn();
        QTRY_COMPARE_WITH_TIMEOUT(window->view()->page()->title(), QStringLiteral("Sign in"), 30000);
        window->close();
        QTRY_VERIFY(!w.form->findChild<dv::SignInWindow*>());
        w.form.reset();
    }

    // A site's pop-up sign-in opens in a window of its own, shares the session, and
    // closes itself when done.
    void signInWindow_popUpSignIn_sharesSessionAndClosesItself()
    {
        Fixture f;
        BrowsingSession session(false, f.sessionFolder());
        QPointer<dv::SignInWindow> window = new dv::SignInWindow(session.profile(), QUrl(f.site.url(QStringLiteral("/page"))));
        window->show();
        QWebEnginePage* page = window->view()->page();
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Page"), 30000);
        page->runJavaScript(QStringLiteral("window.open('/signin?next=/page', 'signin', 'width=400,height=500');"));
        auto popUpWindow = [&]() -> dv::SignInWindow* {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* other = qobject_cast<dv::SignInWindow*>(top); other && other != window && other->isVisible())
                    return other;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(popUpWindow(), 30000);
        QPointer<dv::SignInWindow> popUp = popUpWindow();
        QTRY_COMPARE_WITH_TIMEOUT(popUp->view()->page()->title(), QStringLiteral("Sign in"), 30000);
        popUp->view()->page()->runJavaScript(QStringLiteral("document.querySelector('[name=user]').value = '%1';"
                                                            "document.querySelector('[name=password]').value = '%2';"
                                                            "document.querySelector('button').click();")
                                                 .arg(QLatin1String(SignInSite::User), QLatin1String(SignInSite::Password)));
        QTRY_COMPARE_WITH_TIMEOUT(popUp->view()->page()->title(), QStringLiteral("Page"), 30000);
        popUp->view()->page()->runJavaScript(QStringLiteral("window.close();"));
        QTRY_VERIFY_WITH_TIMEOUT(popUp.isNull(), 10000);
        // The opener, now signed in through the pop-up.
        window->view()->load(QUrl(f.site.url(QStringLiteral("/protected"))));
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Protected"), 30000);
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    // The window holds the session while a nightly run starts: the run prints with
    // a copy of it, and the window's session is left as it was.
    void sessionHeldByAnother_printAllUsesCopyAndKeepsNothing()
    {
        Fixture f;
        {
            BrowsingSession session(false, f.sessionFolder());
            signIn(session, f.site);
        }
        BrowsingSession held(false, f.sessionFolder());
        QCOMPARE(held.kind(), BrowsingSession::Kind::Kept);
        const Run run = f.printAll({f.site.url(QStringLiteral("/protected"))});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Another instance is using the browsing session")), qPrintable(run.err));
        QVERIFY2(f.printedTexts().value(0).contains(QStringLiteral("PROTECTED-CONTENT")), qPrintable(run.err));
        QCOMPARE(BrowsingSession(false, f.sessionFolder()).kind(), BrowsingSession::Kind::Copy);
    }

    void privateRun_printsSignInFormMarkedAsSuch()
    {
        Fixture f;
        const Run run = f.printAll(
            {f.site.url(QStringLiteral("/protected")), f.site.url(QStringLiteral("/signin"))}, {QStringLiteral("--private")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Page 1 of 2: printed (a sign-in page)\n")), qPrintable(run.err));
        // The sign-in page listed as itself is the entry's own page.
        QVERIFY2(run.err.contains(QStringLiteral("Page 2 of 2: printed\n")),
            qPrintable(run.err + QJsonDocument(f.reportEntries().value(1)).toJson()));
        QVERIFY(f.printedTexts().value(0).contains(QStringLiteral("SIGN-IN-FORM")));
        const QList<QJsonObject> report = f.reportEntries();
        QCOMPARE(report.size(), 2);
        QCOMPARE(report[0].value(QStringLiteral("signInPage")), QJsonValue(true));
        QVERIFY(!report[1].contains(QStringLiteral("signInPage")));
        QVERIFY2(!QFileInfo::exists(f.sessionFolder()), "a private run made the session folder");
    }

    void cookiesAndHeader_printProtectedPages_headerGoesToListHostsOnly()
    {
        Fixture f;
        const QString cookies = f.writeFile(QStringLiteral("cookies.txt"),
            "# Netscape HTTP Cookie File\n\n#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t"
                + QByteArray(SignInSite::SessionToken) + "\n");
        const QStringList entries {f.site.url(QStringLiteral("/protected")), f.site.url(QStringLiteral("/needs-header")),
            f.site.url(QStringLiteral("/to-third"))};
        const Run run = f.printAll(entries,
            {QStringLiteral("--cookies"), cookies, QStringLiteral("--header"),
                QStringLiteral("X-Api-Key: ") + QLatin1String(SignInSite::ApiKey)});
        // A redirect keeps the headers of its request: one to another host is refused.
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Page 3 of 3: navigate error\n")), qPrintable(run.err));
        const QStringList texts = f.printedTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("PROTECTED-CONTENT")), qPrintable(texts[0]));
        QVERIFY2(texts[1].contains(QStringLiteral("HEADER-CONTENT")), qPrintable(texts[1]));
        // The other host served the picture, without the header, and never the redirect's page.
        QCOMPARE(f.third.requests.size(), 1);
        QVERIFY(f.third.requests[0].startsWith("GET /pic.png "));
        QVERIFY(!f.third.anyRequestHeld(SignInSite::ApiKey));
        QVERIFY(f.site.anyRequestHeld(SignInSite::ApiKey));
        // Neither the cookie nor the header's value is written anywhere (the report,
        // the journal, standard error) but the session and the file it came from.
        QCOMPARE(f.filesHolding(SignInSite::SessionToken), QStringList {cookies});
        QCOMPARE(f.filesHolding(SignInSite::ApiKey), QStringList {});
        for (const char* secret : {SignInSite::SessionToken, SignInSite::ApiKey})
            QVERIFY(!run.err.contains(QLatin1String(secret)));
    }

    // A login remembered in the secret store is used in a run, where nobody is
    // asked; without a store the entry fails as any refused login does, and the run
    // goes on.
    void rememberedLogin_usedInRun_withoutStoreEntryFails()
    {
        Fixture f;
        SecretService secrets;
        QVERIFY2(secrets.start(), "no Secret Service could be started on a private D-Bus session");
        QVERIFY(secrets.remember(
            dv::CredentialStore::keyFor(QUrl(f.site.url(QStringLiteral("/basic"))), QStringLiteral("Test Realm"), false),
            QLatin1String(SignInSite::User), QLatin1String(SignInSite::Password)));
        const QString cookies = f.writeFile(QStringLiteral("cookies.txt"),
            "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t" + QByteArray(SignInSite::SessionToken) + "\n");
        const QStringList entries {f.site.url(QStringLiteral("/basic")), f.site.url(QStringLiteral("/both"))};

        const Run run = f.printAll(entries, {QStringLiteral("--cookies"), cookies});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList texts = f.printedTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("BASIC-CONTENT")), qPrintable(texts[0]));
        QVERIFY2(texts[1].contains(QStringLiteral("BOTH-CONTENT")), qPrintable(texts[1]));
        QCOMPARE(f.filesHolding(SignInSite::Password), QStringList {});

        const Run without = f.printAll(entries, {QStringLiteral("--cookies"), cookies},
            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + f.path(QStringLiteral("no-bus"))}});
        QVERIFY2(without.exitCode == 1, qPrintable(without.err));
        QVERIFY2(without.err.contains(QStringLiteral("Page 1 of 2: navigate error\n")), qPrintable(without.err));
        QVERIFY2(without.err.contains(QStringLiteral("Page 2 of 2: navigate error\n")), qPrintable(without.err));
    }

    void loginDialog_withoutStore_rememberGreyedOutSayingWhy()
    {
        const QString hostile = QStringLiteral("<b>Bank</b> & <img src=x>");
        dv::LoginDialog dialog(QUrl(QStringLiteral("http://127.0.0.1:8080/x")), hostile, false,
            QStringLiteral("No secret store (Secret Service) can be reached, so the login cannot be remembered."));
        auto* remember = dialog.findChild<QCheckBox*>(QStringLiteral("rememberBox"));
        QVERIFY(!remember->isEnabled());
        QVERIFY(remember->toolTip().contains(QStringLiteral("No secret store")));
        QVERIFY(!dialog.remember());
        auto* realm = dialog.findChild<QLabel*>(QStringLiteral("loginRealm"));
        QCOMPARE(realm->textFormat(), Qt::PlainText);
        QVERIFY(realm->text().contains(hostile));
        for (auto* edit : dialog.findChildren<QLineEdit*>())
            QVERIFY(!edit->accessibleName().isEmpty());
    }

    void badSessionInput_usageErrorBeforeAnyLoad_data()
    {
        QTest::addColumn<QByteArray>("cookies"); // the cookies file's content; none: no file at all
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("says");
        QTest::newRow("malformed cookie line") << QByteArray("# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\ta\tb\n"
                                                            "127.0.0.1\tFALSE\t/\n")
                                               << QString() << QStringLiteral("line 3:");
        QTest::newRow("cookie flag not TRUE or FALSE")
            << QByteArray("127.0.0.1\tyes\t/\tFALSE\t0\ta\tb\n") << QString() << QStringLiteral("line 1:");
        QTest::newRow("cookies file missing") << QByteArray() << QString() << QStringLiteral("cannot be read");
        QTest::newRow("header without colon") << QByteArray("\n") << QStringLiteral("X-Api-Key api-key-31337")
                                              << QStringLiteral("has no colon");
        QTest::newRow("header name not a token") << QByteArray("\n") << QStringLiteral("X Api Key: api-key-31337")
                                                 << QStringLiteral("is not a header name");
        QTest::newRow("secret before a colon") << QByteArray("\n") << QStringLiteral("Authorization Bearer api-key-31337:x")
                                               << QStringLiteral("is not a header name");
    }

    void badSessionInput_usageErrorBeforeAnyLoad()
    {
        QFETCH(QByteArray, cookies);
        QFETCH(QString, header);
        QFETCH(QString, says);
        Fixture f;
        QStringList options {QStringLiteral("--cookies"),
            cookies.isNull() ? f.path(QStringLiteral("missing.txt")) : f.writeFile(QStringLiteral("c.txt"), cookies)};
        if (!header.isEmpty())
            options << QStringLiteral("--header") << header;
        const Run run = f.printAll({f.site.url(QStringLiteral("/protected"))}, options);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("api-key-31337")), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("Page 1 of")), qPrintable(run.err));
        QVERIFY(f.site.requests.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    // The helper that uses the secret store for the tests (see SecretService).
    if (argc == 5 && QByteArray(argv[1]) == "--remember") {
        QCoreApplication helper(argc, argv);
        dv::CredentialStore store;
        if (!store.available()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.unavailableReason()));
            return 1;
        }
        try {
            store.remember(QString::fromLocal8Bit(argv[2]), {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", qPrintable(dv::errorMessage(e)));
            return 1;
        }
        return 0;
    }
    PrivateCups().select();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
