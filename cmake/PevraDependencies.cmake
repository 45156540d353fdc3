# Every dependency is a Debian package; a missing one stops the configure step
# with the name of the package that brings it.
find_package(PkgConfig QUIET)

function(pevra_missing what package)
  message(FATAL_ERROR "${what} not found: install the Debian package ${package} (scripts/test does this)")
endfunction()

if(NOT PKG_CONFIG_FOUND)
  pevra_missing("pkg-config" "pkg-config")
endif()

find_package(Qt5 COMPONENTS Core QUIET)
if(NOT Qt5Core_FOUND)
  pevra_missing("Qt 5 Core" "qtbase5-dev")
endif()

find_package(OpenSSL 3.0 QUIET)
if(NOT OPENSSL_FOUND)
  pevra_missing("OpenSSL 3" "libssl-dev")
endif()

find_package(SQLite3 QUIET)
if(NOT SQLite3_FOUND)
  pevra_missing("SQLite 3" "libsqlite3-dev")
endif()

pkg_check_modules(JSONCPP QUIET IMPORTED_TARGET jsoncpp)
if(NOT JSONCPP_FOUND)
  pevra_missing("JsonCpp" "libjsoncpp-dev")
endif()

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
if(NOT RAPIDJSON_INCLUDE_DIR)
  pevra_missing("RapidJSON" "rapidjson-dev")
endif()
add_library(pevra_rapidjson INTERFACE)
target_include_directories(pevra_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND)
  pevra_missing("zlib" "zlib1g-dev")
endif()

pkg_check_modules(MINIZIP QUIET IMPORTED_TARGET minizip)
if(NOT MINIZIP_FOUND)
  pevra_missing("minizip" "libminizip-dev")
endif()

pkg_check_modules(TSS2 QUIET IMPORTED_TARGET tss2-sys tss2-mu tss2-tctildr tss2-rc)
if(NOT TSS2_FOUND)
  pevra_missing("tpm2-tss" "libtss2-dev")
endif()

find_package(Threads REQUIRED)

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  pevra_missing("GoogleTest" "libgtest-dev")
endif()

# The simulated controller and the stand-in tools run on Debian's own
# interpreter with its python3-cryptography.
set(PEVRA_PYTHON /usr/bin/python3)
if(NOT EXISTS ${PEVRA_PYTHON})
  pevra_missing("${PEVRA_PYTHON}, the simulated controller's interpreter," "python3")
endif()
execute_process(COMMAND ${PEVRA_PYTHON} -c "import cryptography.hazmat.primitives.ciphers.aead"
                RESULT_VARIABLE pevra_python_cryptography OUTPUT_QUIET ERROR_QUIET)
if(NOT pevra_python_cryptography EQUAL 0)
  pevra_missing("The Python module cryptography for the simulated controller" "python3-cryptography")
endif()
