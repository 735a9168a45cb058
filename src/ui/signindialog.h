#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace tobrin {

// The small dialog of Advanced/Other -> Sign in...: a user name, a password
// (never shown), Sign in and Cancel.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignInDialog(const QString &serviceHost, QWidget *parent = nullptr);

    QString user() const;
    // The password typed, taken out of the dialog's box (the box is cleared).
    QByteArray takePassword();

private:
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_signIn = nullptr;
};

} // namespace tobrin
