#include "Viewer.h"

#include <chrono>
#include <exception>

#include "Core/Model/Documents/Attachments.h"
#include "ModelText.h"

namespace kv::viewer {

Viewer::Viewer(const QString& connection) : signIn_(connection) {
    // Copies of patients' files that an earlier run left behind (it ended without removing them).
    try {
        RemoveOldCopies(std::chrono::hours(24));
    } catch (const std::exception&) {
        // A folder that cannot be read is left as it is; opening a file reports it.
    }
    connect(&signIn_, &SignInWindow::SignInRequested, this, &Viewer::TrySignIn);
}

Viewer::~Viewer() {
    // The window shows objects of the session, so it goes first.
    window_.reset();
    session_.reset();
    RemoveOpenedTempFiles();
}

bool Viewer::TrySignIn(const QString& connection, const QString& login, const QString& password) {
    if (session_) return true;
    if (login.trimmed().isEmpty()) {
        signIn_.ShowRefusal(tr("Type your login."));
        return false;
    }
    if (const QString unstorable = NotStorableMessage(login); !unstorable.isEmpty()) {
        signIn_.ShowRefusal(tr("No login can hold that text. %1").arg(unstorable));
        return false;
    }
    // The password's characters are not shown, even the ones no password can hold.
    if (!NotStorableMessage(password).isEmpty()) {
        signIn_.ShowRefusal(tr("The password has a character no password of the practice can hold, so it cannot be "
                               "right. Nothing was opened."));
        return false;
    }
    std::string error;
    std::string details;
    session_ = Session::Open(connection.toStdString(), ToModelText(login), ToModelText(password), error, &details);
    if (!session_) {
        signIn_.ShowRefusal(MessageText(error), MessageText(details));
        return false;
    }
    window_ = std::make_unique<ViewerWindow>(*session_);
    connect(window_.get(), &ViewerWindow::ConnectionLost, this, &Viewer::SignInAgain, Qt::QueuedConnection);
    connect(window_.get(), &ViewerWindow::OtherUserRequested, this,
            [this] { SignInAgain(tr("The practice was locked. Sign in."), QString()); }, Qt::QueuedConnection);
    connect(window_.get(), &ViewerWindow::SignOutRequested, this, &Viewer::SignOut, Qt::QueuedConnection);
    connect(window_.get(), &ViewerWindow::QuitRequested, this, &Viewer::Quit, Qt::QueuedConnection);
    signIn_.hide();
    window_->show();
    emit SignedIn();
    return true;
}

}  // namespace kv::viewer

namespace kv::viewer {

void Viewer::SignOut() {
    if (!window_) return;
    const std::string problem = session_->RecordSignOut();
    window_->hide();
    window_.reset();
    session_.reset();
    signIn_.show();
    signIn_.ShowRefusal(problem.empty() ? tr("You signed out.") : MessageText(problem));
}

void Viewer::Quit() {
    if (window_) {
        window_->hide();
        window_.reset();
        session_.reset();  // records the sign-out
    }
    emit QuitRequested();
}

void Viewer::SignInAgain(const QString& why, const QString& details) {
    if (!window_) return;
    window_->hide();
    window_.reset();
    try {
        session_.reset();
    } catch (const std::exception&) {
        // The connection is gone already; there is nothing left to close.
    }
    signIn_.show();
    signIn_.ShowRefusal(why, details);
}

}  // namespace kv::viewer
