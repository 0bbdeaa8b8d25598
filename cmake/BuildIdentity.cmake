# Reads the build identity from the one header that holds it, so that the
# project's and the package's version can never drift from the version line.
#   QM_TOOL_VERSION  "0.3.4"
#   QM_BUILD_DATE    "20261103" (QM_BUILD_DATE_ISO "2026-11-03")
#   QM_PRODUCT_NAME  "Quellmark Firmware Updater"
set(qm_identity_header ${CMAKE_CURRENT_LIST_DIR}/../src/core/version.h)
file(STRINGS ${qm_identity_header} qm_identity_lines REGEX "k(ProductName|ToolVersion|BuildDate) = ")
string(REGEX MATCH "kProductName = \"([^\"]+)\"" qm_match "${qm_identity_lines}")
set(QM_PRODUCT_NAME "${CMAKE_MATCH_1}")
string(REGEX MATCH "kToolVersion = \"([0-9]+\\.[0-9]+\\.[0-9]+)\"" qm_match "${qm_identity_lines}")
set(QM_TOOL_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "kBuildDate = \"(([0-9][0-9][0-9][0-9])([0-9][0-9])([0-9][0-9]))\"" qm_match "${qm_identity_lines}")
set(QM_BUILD_DATE "${CMAKE_MATCH_1}")
set(QM_BUILD_DATE_ISO "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
if(QM_TOOL_VERSION STREQUAL "" OR QM_BUILD_DATE STREQUAL "" OR QM_PRODUCT_NAME STREQUAL "")
  message(FATAL_ERROR "no product name, tool version or build date found in ${qm_identity_header}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qm_identity_header})

# The updater's web page (named by the package) and where its help sends a
# user who is stuck; both may be set when the updater is built.
set(QM_HOMEPAGE_URL "https://www.quellmark.com/firmware-updater" CACHE STRING
    "The updater's web page, named by the package and the software-centre entry")
set(QM_SUPPORT_URL "${QM_HOMEPAGE_URL}" CACHE STRING "The support contact that the help screen shows")
