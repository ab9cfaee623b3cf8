/*
 * Builds the sign-in form and turns a click on Sign in, or Return in the password box, into
 * SignInRequested. The practice and login lose their outer spaces, while the password is passed
 * exactly as typed. ShowRefusal is the way back in: it puts the reason in the message label and
 * keeps the engine's text for the Details box. It shows that button only when there is such text,
 * and empties the password for the next try.
 */
#include "SignInWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace kv::viewer {

// The widgets are made without a parent; the layouts built below on this window make it their
// parent, so the window deletes them with itself.
SignInWindow::SignInWindow(const QString& connection, QWidget* parent)
    : QWidget(parent),
      connection_(new QLineEdit(connection)),
      login_(new QLineEdit),
      password_(new QLineEdit),
      signIn_(new QPushButton(tr("Sign in"))),
      message_(new QLabel),
      details_(new QPushButton(tr("Details..."))) {
    setWindowTitle(tr("Practice Viewer - Sign in"));
    connection_->setObjectName("connection");
    connection_->setPlaceholderText(tr("database file, or host/port:path"));
    login_->setObjectName("login");
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    signIn_->setObjectName("signIn");
    signIn_->setDefault(true);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #b00020;");
    // Plain text, so a message carrying engine text with angle brackets is shown as written.
    message_->setTextFormat(Qt::PlainText);
    details_->setObjectName("details");
    details_->setVisible(false);
    // detailsText_ is read when the button is clicked, so the box always shows the details of the
    // latest refusal.
    connect(details_, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Information, tr("Details"), message_->text(), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(detailsText_);
        box.exec();
    });

    auto* title = new QLabel(tr("Sign in to the practice"));
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* form = new QFormLayout;
    form->addRow(tr("Practice:"), connection_);
    form->addRow(tr("Login:"), login_);
    login_->setToolTip(tr("Logins are case-sensitive: type yours exactly as it was given."));
    login_->setPlaceholderText(tr("case-sensitive"));
    form->addRow(tr("Password:"), password_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(details_);
    buttons->addStretch();
    buttons->addWidget(signIn_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(460, 260);

    auto request = [this] { emit SignInRequested(connection_->text().trimmed(), login_->text().trimmed(), password_->text()); };
    connect(signIn_, &QPushButton::clicked, this, request);
    connect(password_, &QLineEdit::returnPressed, this, request);
}

void SignInWindow::ShowRefusal(const QString& message, const QString& details) {
    message_->setText(message);
    detailsText_ = details;
    details_->setVisible(!details.isEmpty());
    // The practice and login stay as they were typed; focus goes to the emptied password.
    password_->clear();
    password_->setFocus();
}

}  // namespace kv::viewer
