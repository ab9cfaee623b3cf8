#pragma once
// The first window: which practice to open and who signs in. It checks nothing itself; the
// viewer answers SignInRequested with ShowRefusal or by opening the practice.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace kv::viewer {

class SignInWindow : public QWidget {
    Q_OBJECT
public:
    explicit SignInWindow(const QString& connection, QWidget* parent = nullptr);

    QLineEdit& ConnectionEdit() { return *connection_; }
    QLineEdit& LoginEdit() { return *login_; }
    QLineEdit& PasswordEdit() { return *password_; }
    QPushButton& SignInButton() { return *signIn_; }
    QLabel& MessageLabel() { return *message_; }

    // Shows why the sign-in was refused and clears the password for another try.
    void ShowRefusal(const QString& message);

signals:
    void SignInRequested(const QString& connection, const QString& login, const QString& password);

private:
    QLineEdit* connection_;
    QLineEdit* login_;
    QLineEdit* password_;
    QPushButton* signIn_;
    QLabel* message_;
};

}  // namespace kv::viewer
