/*
 * Builds a dialog that asks for a user name and password for a site or a proxy and hands them back
 * through user(), password() and remember(). The constructor stacks everything in one column.
 * First comes the question naming the host, then the server's realm, then a warning for a
 * plain-http site. Below those are the two fields, the Remember box and the Log In and Cancel
 * buttons. The getters only read the widgets, so they give what the fields hold at the moment they
 * are called.
 */
#include "logindialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dv
{

LoginDialog::LoginDialog(
    const QUrl& server, const QString& realm, bool proxy, const QString& noStoreReason, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(proxy ? QStringLiteral("Proxy Login") : QStringLiteral("Login"));
    auto* column = new QVBoxLayout(this);

    // The host and realm come from the server: plain text, never markup.
    const QString host = server.port() > 0 ? QStringLiteral("%1:%2").arg(server.host()).arg(server.port()) : server.host();
    // The host carries the port only when the URL names one, since QUrl::port() is -1 otherwise:
    // host h with port 8080 reads "h:8080", and without a port just "h".
    auto* question = new QLabel(
        (proxy ? QStringLiteral("The proxy %1 asks for a user name and password.")
               : QStringLiteral("The site %1 asks for a user name and password."))
            .arg(host),
        this);
    question->setObjectName(QStringLiteral("loginQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    column->addWidget(question);
    if (!realm.isEmpty()) {
        // The realm is cut to 200 characters so a long server string cannot stretch the dialog;
        // plain text keeps any markup in it literal.
        auto* realmLabel = new QLabel(QStringLiteral("It says: \"%1\"").arg(realm.left(200)), this);
        realmLabel->setObjectName(QStringLiteral("loginRealm"));
        realmLabel->setTextFormat(Qt::PlainText);
        realmLabel->setWordWrap(true);
        column->addWidget(realmLabel);
    }
    // Only a site reached over plain http gets the warning; a proxy's login never shows it,
    // whatever its scheme.
    if (server.scheme() == QLatin1String("http") && !proxy) {
        auto* warning = new QLabel(QStringLiteral("The connection is not encrypted: the password goes in the clear."), this);
        warning->setTextFormat(Qt::PlainText);
        warning->setWordWrap(true);
        column->addWidget(warning);
    }

    auto* form = new QFormLayout();
    userEdit_ = new QLineEdit(this);
    userEdit_->setObjectName(QStringLiteral("userEdit"));
    userEdit_->setAccessibleName(QStringLiteral("User name"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setAccessibleName(QStringLiteral("Password"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // The ampersand marks Alt+U and Alt+P as mnemonics; the form row makes each label the buddy of
    // its field.
    form->addRow(QStringLiteral("&User name:"), userEdit_);
    form->addRow(QStringLiteral("&Password:"), passwordEdit_);
    column->addLayout(form);

    rememberBox_ = new QCheckBox(QStringLiteral("&Remember"), this);
    rememberBox_->setObjectName(QStringLiteral("rememberBox"));
    rememberBox_->setAccessibleName(QStringLiteral("Remember"));
    // An empty reason means logins can be stored. Otherwise the box is disabled, and the reason
    // goes both to the tooltip and to the accessible description so a screen reader announces it
    // too.
    if (noStoreReason.isEmpty()) {
        rememberBox_->setToolTip(QStringLiteral("Keeps the login in the desktop's secret store, for this window and "
                                                "for print runs from the command line."));
    } else {
        rememberBox_->setEnabled(false);
        rememberBox_->setToolTip(noStoreReason);
        rememberBox_->setAccessibleDescription(noStoreReason);
    }
    column->addWidget(rememberBox_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Log In"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    userEdit_->setFocus();
}

QString LoginDialog::user() const
{
    return userEdit_->text();
}

QString LoginDialog::password() const
{
    return passwordEdit_->text();
}

bool LoginDialog::remember() const
{
    // Disabling the box does not clear its check, so the enabled test is what keeps remember()
    // false when there is no store.
    return rememberBox_->isEnabled() && rememberBox_->isChecked();
}

} // namespace dv
