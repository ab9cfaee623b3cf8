// Any bytes given to the RTF reader: no crash, its Unicode text narrowed to Windows-1252 is the
// document's text, and whatever document it reads must survive the writer and the reader
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Charset/Cp1252.h"
#include "Platform/RichText/PlainText.h"
#include "Platform/RichText/Rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::richtext;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const RtfReadResult result = ReadRtf(input);
    if (kv::charset::UnicodeToCp1252Lossy(result.unicodeText) != result.document.Text()) std::abort();
    const RtfReadResult again = ReadRtf(WriteRtf(result.document));
    if (again.status != RtfStatus::Complete || !(again.document == result.document)) std::abort();
    SaveText(result.document, 16);
    return 0;
}
