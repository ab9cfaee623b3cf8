// One QApplication for the whole test program, on the offscreen platform (no X needed).
#include "TestApplication.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Set up once before any test and torn down after all of them.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An existing QT_QPA_PLATFORM wins, and it must be set before the QApplication is built,
        // since the platform is chosen then.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication::setStyle(QStringLiteral("Fusion"));
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationName(QStringLiteral("kvuitests"));
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members that live as long as
    // app_.
    int argc_ = 1;
    char name_[16] = "kv_ui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// gtest takes ownership of the environment, and registering it from a static initializer does so
// before main runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace kv::test {

void SaveScreenshot(const QImage& image, const QString& name) {
    const QDir folder(QStringLiteral(KV_SCREENSHOT_DIR));
    // Creates the folder if it is missing, so saving works on a fresh build tree.
    folder.mkpath(QStringLiteral("."));
    image.save(folder.filePath(name), "PNG");
}

}  // namespace kv::test
