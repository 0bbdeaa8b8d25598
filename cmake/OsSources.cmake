# qm_os_sources(<var> <pattern>): the files matching <pattern> that build for
# the system being built for. Per-OS files are named *_windows.cpp, or
# *_linux.cpp / *_posix.cpp / *_openssl.cpp (the digest's back end beside the
# system's own on Windows), with "_test" before ".cpp" for tests.
function(qm_os_sources var pattern)
  file(GLOB files CONFIGURE_DEPENDS ${pattern})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_(linux|posix|openssl)(_test)?\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
