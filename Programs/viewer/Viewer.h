#pragma once
// The viewer's course: the sign-in window first; an accepted sign-in closes it and opens the
// main window on the session, a refused one says why and opens nothing.
#include <QObject>

#include <memory>

#include "Session.h"
#include "SignInWindow.h"
#include "ViewerWindow.h"

namespace kv::viewer {

class Viewer : public QObject {
    Q_OBJECT
public:
    explicit Viewer(const QString& connection);
    ~Viewer() override;

    SignInWindow& SignIn() { return signIn_; }
    // Null until a sign-in is accepted.
    ViewerWindow* Window() { return window_.get(); }
    Session* CurrentSession() { return session_.get(); }

    // What the sign-in button does; true when the sign-in was accepted.
    bool TrySignIn(const QString& connection, const QString& login, const QString& password);

    // Closes the window and the session whose connection was lost and shows the sign-in again
    // with the reason.
    void SignInAgain(const QString& why, const QString& details);

    // Records the sign-out, closes the window and the session and shows the sign-in again.
    void SignOut();
    // Records the sign-out and closes the window and the session, then asks the program to end.
    void Quit();

signals:
    void SignedIn();
    void QuitRequested();

private:
    SignInWindow signIn_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<ViewerWindow> window_;
};

}  // namespace kv::viewer
