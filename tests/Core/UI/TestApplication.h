#pragma once
// Shared helpers of the window-kit tests.
#include <QImage>
#include <QString>

namespace kv::test {

// Saves a picture into the build tree's screenshots folder for people to look at.
void SaveScreenshot(const QImage& image, const QString& name);

}  // namespace kv::test
