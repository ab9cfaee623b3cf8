#include "SignInWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kv::viewer {

SignInWindow::SignInWindow(const QString& connection, QWidget* parent)
    : QWidget(parent),
      connection_(new QLineEdit(connection)),
      login_(new QLineEdit),
      password_(new QLineEdit),
      signIn_(new QPushButton(tr("Sign in"))),
      message_(new QLabel) {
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

    auto* title = new QLabel(tr("Sign in to the practice"));
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* form = new QFormLayout;
    form->addRow(tr("Practice:"), connection_);
    form->addRow(tr("Login:"), login_);
    form->addRow(tr("Password:"), password_);

    auto* buttons = new QHBoxLayout;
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

void SignInWindow::ShowRefusal(const QString& message) {
    message_->setText(message);
    password_->clear();
    password_->setFocus();
}

}  // namespace kv::viewer
