#include "ModelText.h"

#include "Platform/Charset/Cp1252.h"

namespace kv::viewer {

std::string ToModelText(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    return charset::UnicodeToCp1252Lossy(std::u32string(codePoints.begin(), codePoints.end()));
}

}  // namespace kv::viewer
