# Outside rich text: RTF from documents and questions, and stored pop-up note content.
if(TARGET kv_richtext)
  kv_fuzzer(fuzz_rtf SOURCES fuzz_rtf.cpp LIBS kv_richtext)
  kv_fuzzer(fuzz_richdoc SOURCES fuzz_richdoc.cpp LIBS kv_richtext)
  kv_fuzzer(fuzz_rtf_writer SOURCES fuzz_rtf_writer.cpp LIBS kv_richtext)
endif()
