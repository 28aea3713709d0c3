// Dorvantis: prints many web pages in one run.
#include "mainwindow.h"
#include "browsingsession.h"
#include "application.h"
#include "commandline.h"
#include "commandlinerun.h"
#include "dialogs.h"
#include "displaycheck.h"
#include "enginesandbox.h"
#include "errordialog.h"
#include "errors.h"
#include "identity.h"
#include "namedmutex.h"
#include "offthread.h"
#include "registry.h"
#include "services.h"
#include "shell.h"
#include "webenginebrowser.h"

#include <QCoreApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include <memory>
#include <optional>

#include <unistd.h>

namespace
{

// How long the program waits at exit for work still under way off the interface thread.
constexpr int ExitDrainMs = 5000;

// Ends the program with status. A page the engine never finished printing holds the
// engine, and closing it would end the program abnormally: then the program ends
// without closing it, once all it wrote is out.
int leaveIfEngineHeld(int status)
{
    if (dv::WebEngineBrowser::pagesLeftPrinting()) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // --help and --version need no display and start nothing.
    if (const std::optional<int> status = dv::answerWithoutWindow(argc, argv))
        return *status;
    // A run from a script or a scheduled job needs no display.
    const bool printAll = dv::asksForPrintAll(argc, argv);
    if (printAll && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a display the application object would abort the program, core dump
    // and all: say so in a line instead (a cron job that forgot --print-all).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<QString> missing
        = dv::missingDisplay(arguments, QProcessEnvironment::systemEnvironment(), printAll)) {
        std::fprintf(stderr, "dorvantis: %s\n", qPrintable(*missing));
        return 2;
    }

    // Other programs can see that an instance runs; a second instance still starts.
    dv::NamedMutex mutex(QStringLiteral("KELMARO_Dorvantis"));

    // The browser engine shares its GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DorvantisApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(dv::ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("dorvantis"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dorvantis.svg")));

    // The application object has taken its own options (such as -platform) off.
    QString usageError;
    const std::optional<dv::CommandLineRequest> request
        = dv::parseCommandLine(QCoreApplication::arguments(), &usageError);
    if (!request) {
        std::fprintf(stderr, "dorvantis: %s\n%s", qPrintable(usageError), qPrintable(dv::usageHint()));
        return 2;
    }
    // Asked before the engine starts: refused, it would end the program unseen.
    if (const std::optional<QString> refusal
        = dv::engineSandboxRefusal(::getuid(), QProcessEnvironment::systemEnvironment())) {
        if (request->printAll) {
            std::fprintf(stderr, "dorvantis: %s\n", qPrintable(dv::defaultErrorText(*refusal)));
            return 2;
        }
        dv::QtDialogs dialogs;
        dv::installErrorDialogs(&dialogs);
        dv::showDefaultError(*refusal);
        dv::installErrorDialogs(nullptr);
        return 1;
    }
    if (request->printAll) {
        const int status = dv::runPrintAll(*request);
        dv::drainOffThreadWork(ExitDrainMs);
        return leaveIfEngineHeld(status);
    }

    // The window and the session go before the program ends.
    int status = 0;
    {
        dv::QtDialogs dialogs;
        dv::DesktopShell shell;
        dv::RegistryStore registry(dv::RegistryStore::defaultPath());
        dv::Services services{dialogs, shell, registry};
        dv::installErrorDialogs(&dialogs);

        // Kept between runs, shared with --print-all; the window still works off the
        // record when the session's folder cannot be used.
        std::unique_ptr<dv::BrowsingSession> session;
        try {
            session = std::make_unique<dv::BrowsingSession>(request->session.offTheRecord);
        } catch (const std::exception& e) {
            dv::showDefaultError(dv::errorMessage(e) + QStringLiteral(" Browsing off the record instead."));
            session = std::make_unique<dv::BrowsingSession>(true);
        }
        AppParts parts;
        parts.session = session.get();
        MainWindow form(services, parts);
        dv::openInWindow(form, *request);
        form.show();
        // Once the window is there to ask from.
        QTimer::singleShot(0, &form, [&form] { dv::guarded([&form] { form.offerToContinueStoppedRun(); })(); });
        status = app.exec();
        // Work still under way off the interface thread ends before the program does;
        // an update check still waiting on the network is not waited for long.
        dv::drainOffThreadWork(ExitDrainMs);
    }
    return leaveIfEngineHeld(status);
}
