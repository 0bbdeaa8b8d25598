# There is no Windows build of OpenSSL among this system's packages, and the
# Windows tree needs none: the engine's digest uses the system's CNG there
# (src/base/hash_windows.cpp), and the tools that hash with OpenSSL are host
# tools (QM_HOST_TOOLS). OpenSSL::Crypto is an empty target so that the
# tree configures.
set(OpenSSL_FOUND TRUE)
set(OPENSSL_FOUND TRUE)
if(NOT TARGET OpenSSL::Crypto)
  add_library(OpenSSL::Crypto INTERFACE IMPORTED)
endif()
