# updater.exe's resources (packaging/windows/updater.rc.in): the icon, made
# from the package's SVG at build time (rsvg-convert draws each size,
# icotool packs them; librsvg2-bin and icoutils in scripts/deps' windows
# set), the version information from the build identity, and the manifest.
#   qm_windows_resources(<output variable>): the .rc to add to a program.
find_program(QM_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QM_ICOTOOL icotool REQUIRED)

function(qm_windows_resources out_var)
  set(src ${CMAKE_SOURCE_DIR}/packaging/windows)
  set(svg ${CMAKE_SOURCE_DIR}/packaging/linux/com.quellmark.firmware_updater.svg)
  set(dir ${QM_GENERATED}/windows)
  set(ico ${dir}/updater.ico)
  # The sizes Explorer, the task bar and the title bar ask for; the largest
  # is kept as PNG, as the system reads it.
  set(sizes 16 20 24 32 40 48 64)
  set(pngs "")
  set(draws "")
  foreach(size IN LISTS sizes ITEMS 256)
    list(APPEND pngs ${dir}/icon-${size}.png)
    list(APPEND draws COMMAND ${QM_RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/icon-${size}.png ${svg})
  endforeach()
  list(POP_BACK pngs large)
  add_custom_command(
    OUTPUT ${ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${draws}
    COMMAND ${QM_ICOTOOL} -c -o ${ico} ${pngs} -r ${large}
    DEPENDS ${svg}
    COMMENT "Making updater.exe's icon from the package's SVG")

  set(QM_ICON_FILE ${ico})
  set(QM_MANIFEST_FILE ${dir}/updater.manifest)
  set(QM_COMPANY_NAME "Quellmark")
  set(QM_FILE_VERSION "${QM_TOOL_VERSION}.0")
  string(REPLACE "." "," QM_VERSION_COMMAS "${QM_FILE_VERSION}")
  configure_file(${src}/updater.manifest.in ${QM_MANIFEST_FILE} @ONLY)
  configure_file(${src}/updater.rc.in ${dir}/updater.rc @ONLY)
  set_source_files_properties(${dir}/updater.rc PROPERTIES OBJECT_DEPENDS "${ico};${QM_MANIFEST_FILE}")
  set(${out_var} ${dir}/updater.rc PARENT_SCOPE)
endfunction()
