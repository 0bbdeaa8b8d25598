# Per-OS files are named for what they need, with "_test" before ".cpp" for
# tests:
#   *_windows.cpp  Win32
#   *_posix.cpp    any POSIX system (Linux, macOS, the BSDs)
#   *_linux.cpp    Linux itself: getrandom, pipe2, accept4, MSG_NOSIGNAL,
#                  openat2, fallocate, seccomp, /proc, UDisks2, GTK's window
#   *_openssl.cpp  OpenSSL, the digest's back end where the system has none
#                  of its own that the updater uses (everywhere but Windows)
# QM_OS_SUFFIXES says which of them the system being built for takes. A port
# to another system takes posix and openssl as they are and writes its own
# file beside each *_linux.cpp (scripts/check-tree keeps Linux-only calls out
# of the *_posix.cpp files).
if(WIN32)
  set(QM_OS_SUFFIXES windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(QM_OS_SUFFIXES linux posix openssl)
else()
  message(FATAL_ERROR "No per-OS files for ${CMAKE_SYSTEM_NAME}: write one beside each *_linux.cpp "
                      "(the *_posix.cpp files build as they are) and name its suffix in cmake/OsSources.cmake")
endif()

# qm_os_sources(<var> <file>...): of the files listed, those that build for
# the system being built for. Every folder lists its files, per-OS ones too,
# so that a file added is a line that is seen (scripts/check-tree finds one
# not listed).
function(qm_os_sources var)
  set(kept "")
  foreach(file IN LISTS ARGN)
    if(file MATCHES "_(windows|posix|linux|openssl)(_test)?\\.cpp$")
      if(NOT CMAKE_MATCH_1 IN_LIST QM_OS_SUFFIXES)
        continue()
      endif()
    endif()
    list(APPEND kept ${file})
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
