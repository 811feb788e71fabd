# The fuzz targets, read by both the main build (which runs each on its seed corpus as a test)
# and the clang build in targets/. Each target has its harness targets/<name>.cpp, the project
# sources it exercises (paths from the repository's root), the include folders those need, and
# its committed seed corpus corpus/<name>/.
set(ORVELLA_FUZZ_TARGETS base64_decode vst3_state_read)

set(ORVELLA_FUZZ_base64_decode_SOURCES plugin-sandbox/helper/base64.cpp)
set(ORVELLA_FUZZ_base64_decode_INCLUDES plugin-sandbox)

set(ORVELLA_FUZZ_vst3_state_read_SOURCES plugin-host/src/vst3/state_blob.cpp)
set(ORVELLA_FUZZ_vst3_state_read_INCLUDES plugin-host/include clap-host/include)
