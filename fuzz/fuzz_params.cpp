// Any text handed to the parameter-block parser must parse without a fault and give one
// record per opening tag when the text is balanced, none otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Utils/ParamsManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kv::TParamsManager params;
    params.SetParams(text);
    if (text.empty()) {
        if (params.Size() != 0 || !params.GetText().empty()) std::abort();
        return 0;
    }
    if (params.GetText() != text) std::abort();
    const std::size_t expected = params.Valid() ? static_cast<std::size_t>(params.GetCount()) : 0;
    if (params.Size() != expected) std::abort();
    for (std::size_t i = 0; i < params.Size(); ++i) {
        if (params.GetType(i) > kv::ptAutoForwardConfirm) std::abort();
        if (params.GetValue(i, kv::TParamField::BlackLightClass).size() > 200) std::abort();
        for (std::size_t entry = 0; entry <= kv::kAddresseeListSize; ++entry)
            if (params.GetValue(i, kv::TParamField::To, entry).size() > 32) std::abort();
        const kv::TParamRecord record = params.GetRecord(i);
        if (record.ParamType != params.GetType(i)) std::abort();
    }
    return 0;
}
