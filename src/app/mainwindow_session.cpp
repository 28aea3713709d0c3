// The browsing session of the window: "Sign In..." and "Clear Browsing Data...".
#include "mainwindow.h"

#include "browsingsession.h"
#include "credentialstore.h"
#include "dialogs.h"
#include "errordialog.h"
#include "errors.h"
#include "pagelistbox.h"
#include "placement.h"
#include "services.h"
#include "signinwindow.h"
#include "webenginebrowser.h"

#include <QAction>
#include <QPointer>

void MainWindow::connectSessionHandlers()
{
    using dv::guarded;
    connect(signInAction_, &QAction::triggered, this, guarded([this] { openSignInWindow(); }));
    connect(clearBrowsingDataAction_, &QAction::triggered, this, guarded([this] { clearBrowsingData(); }));
    for (QAction* action : {signInAction_, clearBrowsingDataAction_})
        action->setEnabled(parts_.session != nullptr);
    if (!parts_.session)
        return;
    if (!parts_.session->notice().isEmpty())
        setStatusText(parts_.session->notice());
    // Outside a run a login box asks; a run, in the window too, asks no one.
    // The session outlives the window.
    parts_.session->setLoginAnswer([self = QPointer<MainWindow>(this), session = parts_.session](const QUrl& server,
                                       const QString& realm, bool proxy, QAuthenticator* auth) {
        dv::CredentialStore& store = session->credentials();
        if (!self || self->commandRunning_)
            return store.answerFromStore(server, realm, proxy, auth);
        return store.answerByAsking(self, server, realm, proxy, auth);
    });
}

void MainWindow::openSignInWindow()
{
    if (!parts_.session)
        return;
    const int caret = pageList_->caretIndex();
    const QUrl start = caret >= 0 ? dv::WebEngineBrowser::urlForAddress(pageList_->entryAt(caret)) : QUrl();
    // A window of its own beside this one, closed with it.
    auto* window = new dv::SignInWindow(parts_.session->profile(), start, this);
    window->setLoginHandler([session = parts_.session](QWidget* over, const QUrl& server, const QString& realm,
                                bool proxy, QAuthenticator* auth) {
        return session->credentials().answerByAsking(over, server, realm, proxy, auth);
    });
    dv::centreOnScreen(window);
    window->show();
}

void MainWindow::clearBrowsingData()
{
    if (!parts_.session)
        return;
    // A run under way prints with the session: it keeps it to its end.
    if (commandRunning_) {
        services_.dialogs.beep();
        return;
    }
    if (!services_.dialogs.askYesNo(this,
            QStringLiteral("Clear the browsing session's cookies, cache and site storage? Sites you signed in to "
                           "will ask you to sign in again.")))
        return;
    parts_.session->clearBrowsingData();
    setStatusText(QStringLiteral("Browsing data cleared."));
}
