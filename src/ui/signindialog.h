#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tobrin {

// The small dialog of Advanced/Other -> Sign in...: a user name, a password
// (never shown), whether to stay signed in for the service's long session, a
// line of help, Sign in and Cancel.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignInDialog(const QString &serviceHost, QWidget *parent = nullptr);

    QString user() const;
    // Keep me signed in: the service's long session rather than the short one.
    bool remember() const;
    // The password typed, taken out of the dialog's box (the box is cleared).
    QByteArray takePassword();

private:
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    QPushButton *m_signIn = nullptr;
};

} // namespace tobrin
