# There is no Windows build of libjpeg among this system's packages. The
# Windows tree still configures: JPEG::JPEG is an empty target, and the
# simulated camera, which encodes photos with it, is not built for Windows.
set(JPEG_FOUND TRUE)
if(NOT TARGET JPEG::JPEG)
  add_library(JPEG::JPEG INTERFACE IMPORTED)
endif()
