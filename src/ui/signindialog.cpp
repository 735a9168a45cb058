/*
 * Asks for a user name and password and hands back what was typed; it sends nothing to the service
 * itself. The constructor builds the form and ties the Sign in button to the two text boxes.
 * Form1::showSignInDialog runs the dialog and reads the fields only once it has been accepted.
 */
#include "ui/signindialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tobrin {

SignInDialog::SignInDialog(const QString &serviceHost, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("signInDialog"));
    setWindowTitle(QStringLiteral("Sign in"));
    auto *layout = new QVBoxLayout(this);
    auto *where = new QLabel(QStringLiteral("Sign in to %1").arg(serviceHost), this);
    where->setTextFormat(Qt::PlainText);
    layout->addWidget(where);

    auto *form = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("signInUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("signInPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), m_user);
    form->addRow(QStringLiteral("Password:"), m_password);
    layout->addLayout(form);
    m_remember = new QCheckBox(QStringLiteral("Keep me signed in (60 days)"), this);
    m_remember->setObjectName(QStringLiteral("signInRemember"));
    layout->addWidget(m_remember);
    auto *help = new QLabel(QStringLiteral("The password is used once, for the service's "
                                           "challenge, and never kept. Dreamwidth signs in "
                                           "with an API key: make one on its \"Manage / Email "
                                           "Post\" page and type it in place of the password."),
                            this);
    help->setObjectName(QStringLiteral("signInHelp"));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    layout->addWidget(help);

    auto *buttons = new QDialogButtonBox(this);
    // Kept in a member because the check below switches it on and off. The button's role, not its
    // caption, makes the box emit accepted().
    m_signIn = buttons->addButton(QStringLiteral("Sign in"), QDialogButtonBox::AcceptRole);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("signInCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A name of blanks alone counts as empty, but blanks in a password count as typed.
    const auto update = [this] {
        m_signIn->setEnabled(!m_user->text().trimmed().isEmpty() && !m_password->text().isEmpty());
    };
    connect(m_user, &QLineEdit::textChanged, this, update);
    connect(m_password, &QLineEdit::textChanged, this, update);
    // No textChanged has fired yet, so this first call is what makes the button start disabled.
    update();
}

QString SignInDialog::user() const
{
    // Trimmed as in the button's check, so a name that enabled the button is not empty here.
    return m_user->text().trimmed();
}

bool SignInDialog::remember() const
{
    return m_remember->isChecked();
}

QByteArray SignInDialog::takePassword()
{
    // Copied before the clear, which also disables Sign in through textChanged; a second call
    // returns an empty array.
    const QByteArray password = m_password->text().toUtf8();
    m_password->clear();
    return password;
}

} // namespace tobrin
