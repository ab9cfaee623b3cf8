// Any document the bytes describe (paragraphs, runs, fonts and colours by the thousand, any
// byte in text and font names) must come back equal from the RTF writer through the reader.
// The bytes are read as a list of steps: a step byte, then what the step needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/RichText/Rtf.h"

namespace {

class Steps {
public:
    Steps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A length byte, then up to that many bytes.
    std::string Text() {
        const std::size_t length = Byte();
        const std::size_t taken = length < size_ - at_ ? length : size_ - at_;
        std::string text(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

kv::richtext::CharFormat Format(Steps& steps) {
    kv::richtext::CharFormat format;
    const std::uint8_t flags = steps.Byte();
    if (flags & 1) format.font = steps.Text();
    if (flags & 2) format.halfPoints = steps.Byte() * 13;
    if (flags & 4) format.color = kv::richtext::Color{steps.Byte(), steps.Byte(), steps.Byte()};
    format.bold = flags & 8;
    format.italic = flags & 16;
    format.underline = flags & 32;
    return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::richtext;
    Steps steps(data, size);
    Document document;
    while (!steps.Done()) {
        const std::uint8_t step = steps.Byte();
        const auto alignment = static_cast<Alignment>(step >> 2 & 3);
        switch (step & 3) {
            case 0: {
                const std::string text = steps.Text();
                document.AddParagraph(text, Format(steps), alignment);
                break;
            }
            case 1: {
                const std::string text = steps.Text();
                document.AddText(text, Format(steps));
                break;
            }
            case 2: document.SetLastAlignment(alignment); break;
            default: {
                // Many runs at once, each with a font and colour of its own.
                const std::size_t count = steps.Byte() * 8u;
                for (std::size_t i = 0; i < count; ++i)
                    document.AddText("x", CharFormat{"F" + std::to_string(i), 0,
                                                     Color{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0},
                                                     false, false, false});
                break;
            }
        }
    }
    const RtfReadResult back = ReadRtf(WriteRtf(document));
    if (back.status != RtfStatus::Complete || !(back.document == document)) std::abort();
    return 0;
}
