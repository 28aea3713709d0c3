#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QCheckBox;
class QLineEdit;

namespace dv
{

/// The login box for a site's or a proxy's HTTP authentication: user name,
/// password and "Remember". The realm and host are the server's words, shown as
/// plain text. Without a secret store, "Remember" is greyed out with the reason
/// as its tooltip.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    /// noStoreReason: why logins cannot be remembered; empty when they can.
    LoginDialog(const QUrl& server, const QString& realm, bool proxy, const QString& noStoreReason,
        QWidget* parent = nullptr);

    QString user() const;
    QString password() const;
    bool remember() const;

private:
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* rememberBox_ = nullptr;
};

} // namespace dv
