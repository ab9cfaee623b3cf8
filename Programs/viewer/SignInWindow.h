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
    // Shows the engine's own words behind the message, when there are any.
    QPushButton& DetailsButton() { return *details_; }
    QString Details() const { return detailsText_; }

    // Shows why the sign-in was refused and clears the password for another try; the details
    // (the engine's text) are one click away.
    void ShowRefusal(const QString& message, const QString& details = {});

signals:
    void SignInRequested(const QString& connection, const QString& login, const QString& password);

private:
    QLineEdit* connection_;
    QLineEdit* login_;
    QLineEdit* password_;
    QPushButton* signIn_;
    QLabel* message_;
    QPushButton* details_;
    QString detailsText_;
};

}  // namespace kv::viewer
