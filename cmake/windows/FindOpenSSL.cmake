# There is no Windows build of OpenSSL among this system's packages. The
# Windows tree still configures: OpenSSL::Crypto is an empty target, and
# targets that hash with OpenSSL are not built for Windows (the engine's
# digest needs a Windows implementation first).
set(OpenSSL_FOUND TRUE)
set(OPENSSL_FOUND TRUE)
if(NOT TARGET OpenSSL::Crypto)
  add_library(OpenSSL::Crypto INTERFACE IMPORTED)
endif()
