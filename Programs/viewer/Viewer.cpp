#include "Viewer.h"

#include "Platform/RichText/RichTextView.h"
#include "ModelText.h"

namespace kv::viewer {

Viewer::Viewer(const QString& connection) : signIn_(connection) {
    connect(&signIn_, &SignInWindow::SignInRequested, this, &Viewer::TrySignIn);
}

Viewer::~Viewer() {
    // The window shows objects of the session, so it goes first.
    window_.reset();
    session_.reset();
}

bool Viewer::TrySignIn(const QString& connection, const QString& login, const QString& password) {
    if (session_) return true;
    std::string error;
    session_ = Session::Open(connection.toStdString(), ToModelText(login), ToModelText(password), error);
    if (!session_) {
        signIn_.ShowRefusal(richtext::ToQString(error));
        return false;
    }
    window_ = std::make_unique<ViewerWindow>(*session_);
    signIn_.hide();
    window_->show();
    emit SignedIn();
    return true;
}

}  // namespace kv::viewer
