# Every dependency comes from a Debian package installed by `./run setup`.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost REQUIRED)
pkg_check_modules(MONO REQUIRED IMPORTED_TARGET mono-2)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Test and benchmark frameworks only for the suites that are built (a game embedding the
# framework builds with both off).
if(VESTRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VESTRA_BUILD_BENCH AND NOT VESTRA_SANITIZE)
  find_package(benchmark REQUIRED)
endif()
find_program(MCS mcs REQUIRED)
# The scripts' JSON mapper (libnewtonsoft-json-cil-dev): referenced at compile time from its
# pkg-config path; at run time the runtime finds it in the global assembly cache.
pkg_check_modules(NEWTONSOFT_JSON REQUIRED newtonsoft-json)
string(REGEX REPLACE "^-r:" "" NEWTONSOFT_JSON_DLL "${NEWTONSOFT_JSON_LDFLAGS}")
if(NOT EXISTS "${NEWTONSOFT_JSON_DLL}")
  message(FATAL_ERROR "Newtonsoft.Json.dll not found (${NEWTONSOFT_JSON_LDFLAGS}); install libnewtonsoft-json-cil-dev")
endif()

# The protocol-buffers peer of the serializer's tests and benchmark: protoc, and the system's
# Python, the one that sees Debian's python3-protobuf (a python3 earlier on PATH may not).
if(VESTRA_BUILD_TESTS OR (VESTRA_BUILD_BENCH AND NOT VESTRA_SANITIZE))
  find_program(VESTRA_PROTOC protoc REQUIRED)
  find_program(VESTRA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  execute_process(COMMAND ${VESTRA_SYSTEM_PYTHON} -c "import google.protobuf"
                  RESULT_VARIABLE protobuf_missing OUTPUT_QUIET ERROR_QUIET)
  if(protobuf_missing)
    message(FATAL_ERROR "${VESTRA_SYSTEM_PYTHON} cannot import google.protobuf: install python3-protobuf (./run setup)")
  endif()
endif()
