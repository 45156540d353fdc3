# Instrumented builds, each in a build folder of its own (scripts/test
# --sanitize, scripts/fuzz); the normal build uses neither and needs no clang.
option(PEVRA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PEVRA_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

# Undefined behaviour stops the program: a report that lets it run on would
# leave the test green.
set(PEVRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# The instrumented trees are built at -O1: the sanitizers' own documentation
# advises it, and at -O2 their instrumentation made compiles several times slower.
if(PEVRA_FUZZ OR PEVRA_SANITIZE)
  foreach(lang C CXX)
    string(REPLACE "-O2" "-O1" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

if(PEVRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the fuzz build needs clang: configure with CC=clang CXX=clang++ "
                        "(Debian packages clang and libclang-rt-14-dev; scripts/fuzz does this)")
  endif()
  # Every library is instrumented for coverage; only the targets link the
  # fuzzer's own main.
  add_compile_options(${PEVRA_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
elseif(PEVRA_SANITIZE)
  add_compile_options(${PEVRA_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
