# Outside rich text: RTF from documents and questions, and stored pop-up note content.
# The library's sources are compiled into each target so the fuzzer sees their coverage.
if(TARGET kv_richtext)
  get_target_property(kv_richtext_sources kv_richtext SOURCES)
  list(TRANSFORM kv_richtext_sources PREPEND ${CMAKE_SOURCE_DIR}/Platform/RichText/)
  kv_fuzzer(fuzz_rtf SOURCES fuzz_rtf.cpp ${kv_richtext_sources} LIBS kv_errors)
  kv_fuzzer(fuzz_richdoc SOURCES fuzz_richdoc.cpp ${kv_richtext_sources} LIBS kv_errors)
endif()
