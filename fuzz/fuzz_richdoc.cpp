// Any bytes given to the rich-document reader: no crash, and an accepted document must write
// and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/RichText/RichDocFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::richtext;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto document = ReadRichDoc(input);
    if (!document) return 0;
    const auto again = ReadRichDoc(WriteRichDoc(*document));
    if (!again || !(*again == *document)) std::abort();
    return 0;
}
