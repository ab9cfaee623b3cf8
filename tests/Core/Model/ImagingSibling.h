#pragma once
// Rules that depend on the running program are checked in a copy of a test program carrying the
// imaging sibling's executable name. Its CTest entry sets KV_AS_IMAGING_SIBLING, so a copy that
// does not recognise itself fails there instead of skipping; in the program under its own name
// those tests are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Core/Utils/Descriptors.h"

namespace kvtest {

inline bool StartedAsImagingSibling() { return ::getenv("KV_AS_IMAGING_SIBLING") != nullptr; }

}  // namespace kvtest

// In a fixture's SetUp: returns from it, failing in the sibling's copy and skipping elsewhere,
// unless the running program is the imaging sibling.
#define KV_RUN_AS_IMAGING_SIBLING_ONLY()                                                                  \
    do {                                                                                                  \
        if (!kv::Quillon().GetIsCurrent()) {                                                              \
            ASSERT_FALSE(::kvtest::StartedAsImagingSibling())                                             \
                << "this copy must carry the imaging sibling's executable name";                          \
            GTEST_SKIP() << "runs as the imaging sibling only";                                           \
        }                                                                                                 \
    } while (false)
