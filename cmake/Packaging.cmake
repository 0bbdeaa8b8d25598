# The updater as an installed desktop application: `cmake --install` lays it
# out under the prefix, `cpack` (in the build folder) wraps the same layout in
# a .deb with its Depends worked out from the executable's libraries.
#
#   bin/quellmark-updater                    the updater (the target stays `updater`)
#   share/applications/<id>.desktop          the menu entry
#   share/icons/hicolor/scalable/apps/<id>.svg  its icon
#   share/metainfo/<id>.metainfo.xml         what software centres show
#   share/man/man1/quellmark-updater.1.gz
#   share/doc/quellmark-updater/             the user's guide (English, Simplified
#                                            Chinese), README.md, copyright, changelog.gz

set(QM_PACKAGE_NAME quellmark-updater)
set(QM_APP_ID com.quellmark.firmware_updater)
set(QM_SCREENSHOT_URL "${QM_HOMEPAGE_URL}/screenshots" CACHE STRING
    "Where the PNG files of packaging/linux/screenshots/ are published")
set(QM_PACKAGE_MAINTAINER "Quellmark Firmware Updater maintainers <updater@quellmark.com>" CACHE STRING
    "Maintainer of the .deb, as \"Name <address>\"")

# The docs folder takes the package's name, where Debian's tools look for it.
set(CMAKE_INSTALL_DOCDIR share/doc/${QM_PACKAGE_NAME} CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(qm_linux ${CMAKE_SOURCE_DIR}/packaging/linux)
set(qm_staged ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${qm_staged})

# The build date as a Debian changelog writes dates (RFC 2822).
execute_process(COMMAND date -u -R -d "${QM_BUILD_DATE_ISO}T00:00:00Z"
                OUTPUT_VARIABLE QM_BUILD_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

configure_file(${qm_linux}/${QM_APP_ID}.metainfo.xml.in ${qm_staged}/${QM_APP_ID}.metainfo.xml @ONLY)
configure_file(${qm_linux}/changelog.in ${qm_staged}/changelog @ONLY)
configure_file(${qm_linux}/${QM_PACKAGE_NAME}.1 ${qm_staged}/${QM_PACKAGE_NAME}.1 @ONLY)
# gzip -n leaves out the name and time, so the same sources give the same bytes.
foreach(page changelog ${QM_PACKAGE_NAME}.1)
  execute_process(COMMAND gzip -9nf ${qm_staged}/${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Relocations resolved at start and then read-only, as Debian builds its own.
target_link_options(updater PRIVATE -Wl,-z,relro,-z,now)

install(PROGRAMS $<TARGET_FILE:updater> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${QM_PACKAGE_NAME})
# install(PROGRAMS) has no --strip of its own: strip as Debian does (symbols,
# the compiler's .comment and the bare .note section; the build id stays).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${QM_PACKAGE_NAME}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${qm_linux}/${QM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qm_linux}/${QM_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${qm_staged}/${QM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${qm_staged}/${QM_PACKAGE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md ${CMAKE_SOURCE_DIR}/docs/user-guide.zh-CN.md
              ${CMAKE_SOURCE_DIR}/README.md ${qm_linux}/copyright ${qm_staged}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quellmark)
set(CPACK_PACKAGE_CONTACT ${QM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Quellmark KV270 camera")
set(CPACK_PACKAGE_DESCRIPTION
    "Guides the owner of a Quellmark KV270 camera through a firmware update over
the camera's memory card, one release at a time: it reads the camera's
release from a photo, copies the firmware of each step onto the card and
checks every byte, and walks the user through restarting the camera. A
journal lets an interrupted update resume safely. A demo mode runs the whole
update against a simulated camera.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QM_HOMEPAGE_URL})
# Depends comes from dpkg-shlibdeps over the executable, never from a list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
