# Sanitizers for the code that runs in the tests (scripts/test --sanitize, scripts/fuzz): the
# client's libraries and everything that links them, and the reference server. The tools the
# build itself runs (icon and logo converters) stay uninstrumented: a leak report from one of
# them would fail the build instead of a test.
set(OSTREL_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
option(OSTREL_FUZZ "Build the libFuzzer targets (clang, with OSTREL_SANITIZE=address,undefined)"
       OFF)

add_library(ostrel_sanitize INTERFACE)
if(OSTREL_SANITIZE)
  # -O1 with line tables only (after the build type's -O2 -g, so these win): the reports keep
  # their file and line, and an instrumented object compiles in under two thirds of the time.
  target_compile_options(ostrel_sanitize INTERFACE
    -O1 -g1 -fsanitize=${OSTREL_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(ostrel_sanitize INTERFACE -fsanitize=${OSTREL_SANITIZE})
  if(OSTREL_SANITIZE MATCHES "undefined")
    # Undefined behaviour ends the program, so that the test or input that caused it fails.
    # The checks of every pointer for null and alignment are left out: they make an object take
    # two thirds longer to compile, AddressSanitizer already reports the use of a null pointer,
    # and x86-64 reads unaligned data as it is.
    target_compile_options(ostrel_sanitize INTERFACE
      -fno-sanitize-recover=undefined -fno-sanitize=null,alignment)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees instrumented code as possibly reading uninitialised values in
    # the standard library's own templates (std::regex, std::function); the plain build keeps
    # the warning.
    target_compile_options(ostrel_sanitize INTERFACE -Wno-maybe-uninitialized)
  endif()
  # Lets a test that measures time or memory say that it does not apply.
  target_compile_definitions(ostrel_sanitize INTERFACE OSTREL_SANITIZED)
endif()
if(OSTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSTREL_FUZZ needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # Coverage for the fuzzer in every instrumented object; the fuzz targets link its main.
  # clang 14 cannot assemble a coroutine with both coverage and the check of calls through
  # function pointers ("Cannot represent a difference across sections"): that check is left out.
  target_compile_options(ostrel_sanitize INTERFACE
    -fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()
