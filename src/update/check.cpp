/*
 * Runs the program's update check. It reads the day's check count and the stored download address
 * from the settings store, then posts the request fields to the service over https and, failing
 * that, over http, and uses the answer only when readUpdateAnswer accepts it. A used answer
 * updates the store and the process-wide variables, may show the service's important message on
 * the interface thread, and decides UpdateAvailable. CheckDone is set at the end whatever
 * happened. launchUpdateCheck runs CheckForUpdate off the interface thread, ResetUpdateCheckState
 * puts the globals back for tests, and the helpers build the request's os and locale fields and
 * cut an answer into lines and tag values.
 */
#include "check.h"

#include "dialogs.h"
#include "httpform.h"
#include "identity.h"
#include "offthread.h"
#include "settings.h"
#include "updateanswer.h"

#include <QCoreApplication>
#include <QDate>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSysInfo>

#include <utility>

Q_LOGGING_CATEGORY(lcUpdate, "dorvantis.update")

bool CheckStarted = false;
std::atomic<bool> CheckDone{false};
bool UpdateAvailable = false;
QString& NewVersion = *new QString;
QString& DownloadURL = *new QString;
int ShowUpdate = 0;
dv::SettingsStore* UpdateSettings = nullptr;

namespace dv {

namespace {

// The service's important message, on the interface thread; the worker waits
// until it is closed.
void showImportant(const CheckConfig& config, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application or a Dialogs object the message is dropped rather than shown.
    if (!app || !config.dialogs)
        return;
    Dialogs* dialogs = config.dialogs;
    // Held as a QPointer so that a window closed meanwhile gives a null parent instead of a
    // dangling one.
    const QPointer<QWidget> parent = config.dialogParent;
    // The lambda copies what it needs because it may run on the interface thread while the worker
    // waits; a failing box is only logged.
    auto show = [dialogs, parent, text] {
        try {
            dialogs->messageBox(parent.data(), text, QStringLiteral("IMPORTANT"), MB_ICONWARNING);
        } catch (const std::exception& e) {
            qCWarning(lcUpdate) << "important message failed:" << e.what();
        }
    };
    // A blocking queued call made from the interface thread would wait on itself, so there the box
    // is shown directly; from a worker the call returns only once the box is closed.
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}

} // namespace

CheckConfig DefaultCheckConfig(const RegistryStore& registry, Dialogs& dialogs, QWidget* dialogParent)
{
    CheckConfig c;
    c.registry = registry;
    c.dialogs = &dialogs;
    c.dialogParent = dialogParent;
    c.httpsAddress = MakerUrl(QStringLiteral("https"), QStringLiteral("/php/check2.php"));
    c.httpAddress = MakerUrl(QStringLiteral("http"), QStringLiteral("/php/check2.php"));
    // Tests replace today with a fixed day; an empty one makes CheckForUpdate call TodayText
    // itself.
    c.today = &TodayText;
    c.appTitle = AppTitle;
    c.appVersion = AppVersion;
    c.os = OsDescription();
    c.locale = LocaleTag(QLocale::system());
    return c;
}

QString TodayText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString OsDescription(const QString& prettyName, const QString& kernelVersion, const QString& cpuArchitecture)
{
    // Reads up to three leading numbers of the kernel release: "6.1.0-18-amd64" gives 6, 1 and 0,
    // and "5.15" gives 5, 15 and 0, since an unmatched group is empty and converts to 0.
    static const QRegularExpression release(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = release.match(kernelVersion);
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    const int patch = m.captured(3).toInt();
    // x86_64 and aarch64 end in 64 and count as 64-bit, s390x is named on its own, and anything
    // else, such as i686, is 32-bit.
    const bool wide = cpuArchitecture.endsWith(QLatin1String("64")) || cpuArchitecture == QLatin1String("s390x");
    return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
        .arg(prettyName.isEmpty() ? QStringLiteral("Linux") : prettyName)
        .arg(major)
        .arg(minor)
        .arg(patch)
        .arg(wide ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
}

QString OsDescription()
{
    return OsDescription(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
}

QString LocaleTag(const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage
        || locale.territory() == QLocale::AnyTerritory)
        return QStringLiteral("xx");
    const QString name = locale.name(); // "en_US"
    // A name without a region part, such as "C", also gives "xx".
    if (!name.contains(QLatin1Char('_')))
        return QStringLiteral("xx");
    return QString(name).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString TagValue(const QString& line, const QString& tag)
{
    if (line.isEmpty() || tag.isEmpty())
        return {};
    // Only the tag is lower-cased, so the line must carry lower-case tags:
    // TagValue("<version>2.1</version>", "Version") gives "2.1", but "<VERSION>2.1</VERSION>"
    // gives empty.
    const QString open = QLatin1Char('<') + tag.toLower() + QLatin1Char('>');
    const QString close = QLatin1String("</") + tag.toLower() + QLatin1Char('>');
    // The length check keeps the length passed to mid() from going below zero.
    if (line.size() < open.size() + close.size() || !line.startsWith(open) || !line.endsWith(close))
        return {};
    return line.mid(open.size(), line.size() - open.size() - close.size());
}

QStringList AnswerLines(const QString& answer)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    // Splitting an empty answer would give one empty line; returning here keeps the list empty.
    if (answer.isEmpty())
        return {};
    QStringList lines = answer.split(breaks);
    // "a\r\nb\n" splits into "a", "b" and "", and the trailing empty element is dropped.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool AnswerAccepted(const QString& answer, const QStringList& lines)
{
    // lines[3] is the fourth line, counted from 0.
    return !answer.startsWith(QLatin1String("ERROR")) && lines.size() >= 4
        && lines[3] == QLatin1String(AnswerCompleteLine);
}

QStringList CheckRequestFields(const CheckConfig& config)
{
    return {
        QStringLiteral("cmd=check"),
        QStringLiteral("appname=") + config.appTitle,
        QStringLiteral("version=") + config.appVersion,
        QStringLiteral("os=") + config.os,
        QStringLiteral("local=") + config.locale,
    };
}

void CheckForUpdate(const CheckConfig& config)
{
    const QString section = QLatin1String(SettingsSection);
    bool CheckFailed = false;

    // Each check replaces the store before using it, deleting the previous one.
    delete std::exchange(UpdateSettings, new SettingsStore(config.registry, config.appTitle));
    SettingsStore& store = *UpdateSettings;
    // The store's failures never end the check: reads give defaults, writes are dropped.
    auto readText = [&](const char* name) {
        try {
            return store.ReadString(section, QLatin1String(name), QString());
        } catch (const std::exception&) {
            return QString();
        }
    };
    auto readNumber = [&](const char* name, int fallback) {
        try {
            return store.ReadInteger(section, QLatin1String(name), fallback);
        } catch (const std::exception&) {
            return fallback;
        }
    };
    auto write = [&](const char* name, const QString& value) {
        try {
            store.WriteString(section, QLatin1String(name), value);
        } catch (const std::exception& e) {
            qCDebug(lcUpdate) << "cannot store" << name << e.what();
        }
    };

    // The last day checked and how many checks it had decide whether the service is asked again.
    const QString lastCheck = readText("LastUpdateCheck");
    int count = readNumber("LastUpdateCheckCount", 0);
    write("InstalledVersion", config.appVersion);
    // The address is stored scrambled with ScrambleSeed, so DownloadURL holds the last known
    // address even when the service is not asked.
    const QString storedUrl = readText("CurrentURL");
    if (!storedUrl.isEmpty())
        DownloadURL = UnscrambleText(storedUrl, ScrambleSeed);
    // A stored 0 turns the check off; only 1, the default, also lets an update be announced.
    ShowUpdate = readNumber("ShowUpdate", 1);

    const QString today = config.today ? config.today() : TodayText();
    // Five checks on the same day stop further ones until the date text changes.
    const bool enoughToday = lastCheck == today && count >= 5;
    if (ShowUpdate != 0 && !enoughToday) {
        try {
            const QStringList fields = CheckRequestFields(config);
            QString answer;
            try {
                // http is tried only when https raises, and CheckFailed ends up true just when
                // both raise.
                answer = PostForm(config.httpsAddress, fields, config.timeoutMs);
            } catch (const std::exception& e) {
                qCDebug(lcUpdate) << "https attempt failed:" << e.what();
                CheckFailed = true;
                try {
                    answer = PostForm(config.httpAddress, fields, config.timeoutMs);
                    CheckFailed = false;
                } catch (const std::exception& e2) {
                    qCDebug(lcUpdate) << "http attempt failed:" << e2.what();
                    CheckFailed = true;
                }
            }
            // An answer readUpdateAnswer does not accept counts as a failed check and leaves the
            // stored count, version and address unchanged.
            const std::optional<UpdateAnswer> accepted = CheckFailed ? std::nullopt : readUpdateAnswer(answer);
            if (!accepted)
                CheckFailed = true;

            if (!CheckFailed) {
                // A new day starts the count at 1 and the same day adds one, so the fourth check
                // of a day stores 4.
                count = lastCheck == today ? count + 1 : 1;
                write("LastUpdateCheck", today);
                write("LastUpdateCheckCount", QString::number(count));

                NewVersion = accepted->version;
                write("CurrentVersion", NewVersion);
                DownloadURL = accepted->downloadUrl;
                write("CurrentURL", ScrambleText(DownloadURL, ScrambleSeed));

                // On a worker thread this waits until the user closes the box.
                if (accepted->showImportant)
                    showImportant(config, accepted->important);

                // With lastCheck equal to today the count must still be below 5, so a same-day
                // check that brings the count to 5 announces nothing.
                UpdateAvailable = announcesOtherVersion(NewVersion, config.appVersion) && ShowUpdate == 1
                    && (lastCheck != today || count < 5);
            }
        } catch (const std::exception& e) {
            // Anything else raised ends the check quietly; CheckDone is still set below.
            qCDebug(lcUpdate) << "update check failed:" << e.what();
        }
    }
    CheckDone.store(true, std::memory_order_release);
}

void launchUpdateCheck(CheckConfig config)
{
    // Cleared before the worker starts so a poll does not take the previous check's result for
    // this one's.
    CheckDone.store(false, std::memory_order_relaxed);
    // The config moves into the worker's task; the second callback does nothing with what it is
    // handed.
    offThread(QCoreApplication::instance(), [config = std::move(config)] { CheckForUpdate(config); }, [](auto) { });
}

void ResetUpdateCheckState()
{
    CheckStarted = false;
    CheckDone.store(false);
    UpdateAvailable = false;
    NewVersion.clear();
    DownloadURL.clear();
    ShowUpdate = 0;
    // The store is deleted and left null, while the texts are only emptied.
    delete std::exchange(UpdateSettings, nullptr);
}

} // namespace dv
