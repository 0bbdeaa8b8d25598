# Build-time generation of the packed trees: stand-in firmware images (or a
# folder of real ones), the manifest's sizes and digests from the images
# actually packed, and the .incbin sources of both trees. The simulated
# camera's sample picture is made here too (qm_sample_jpeg) for builds that
# have no JPEG encoder of their own.

set(QM_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QM_GENERATED})

if(CMAKE_CROSSCOMPILING)
  set(QM_HOST_TOOLS "" CACHE PATH "Folder with native gen_firmware, pack_tree, firmware_manifest and sample_jpeg")
  set(QM_GEN_FIRMWARE ${QM_HOST_TOOLS}/qm_gen_firmware)
  set(QM_PACK_TREE ${QM_HOST_TOOLS}/qm_pack_tree)
  set(QM_FIRMWARE_MANIFEST ${QM_HOST_TOOLS}/qm_firmware_manifest)
  set(QM_SAMPLE_JPEG ${QM_HOST_TOOLS}/qm_sample_jpeg)
else()
  add_executable(qm_gen_firmware assets/tools/gen_firmware.cpp)
  add_executable(qm_pack_tree assets/tools/pack_tree.cpp)
  add_executable(qm_firmware_manifest assets/tools/firmware_manifest.cpp)
  # Both read the manifest's rows from core/manifest_rows.h.
  target_include_directories(qm_gen_firmware PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_include_directories(qm_firmware_manifest PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qm_firmware_manifest PRIVATE OpenSSL::Crypto)
  find_package(JPEG REQUIRED)
  add_executable(qm_sample_jpeg assets/tools/sample_jpeg.cpp src/simulator/sample_jpeg_libjpeg.cpp)
  target_include_directories(qm_sample_jpeg PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qm_sample_jpeg PRIVATE JPEG::JPEG)
  set(QM_GEN_FIRMWARE $<TARGET_FILE:qm_gen_firmware>)
  set(QM_PACK_TREE $<TARGET_FILE:qm_pack_tree>)
  set(QM_FIRMWARE_MANIFEST $<TARGET_FILE:qm_firmware_manifest>)
  set(QM_SAMPLE_JPEG $<TARGET_FILE:qm_sample_jpeg>)
endif()

# The images below firmware/, in manifest row order, read from the rows'
# table, which holds one row a line.
set(qm_manifest_rows ${CMAKE_SOURCE_DIR}/src/core/manifest_rows.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qm_manifest_rows})
set(qm_row_pattern "^ *\\{\"[^\"]+\", \"firmware/([^\"]+)\", [0-9]+\\},")
file(STRINGS ${qm_manifest_rows} qm_row_lines REGEX "${qm_row_pattern}")
set(QM_FIRMWARE_IMAGES "")
foreach(line IN LISTS qm_row_lines)
  string(REGEX REPLACE "${qm_row_pattern}.*" "\\1" img "${line}")
  list(APPEND QM_FIRMWARE_IMAGES ${img})
endforeach()
if(NOT QM_FIRMWARE_IMAGES)
  message(FATAL_ERROR "no manifest rows read from ${qm_manifest_rows}")
endif()

set(QM_FIRMWARE_PATHS "")
if(QM_FIRMWARE_DIR)
  foreach(img IN LISTS QM_FIRMWARE_IMAGES)
    if(NOT EXISTS ${QM_FIRMWARE_DIR}/${img})
      message(FATAL_ERROR "QM_FIRMWARE_DIR lacks ${img}")
    endif()
    list(APPEND QM_FIRMWARE_PATHS ${QM_FIRMWARE_DIR}/${img})
  endforeach()
else()
  foreach(img IN LISTS QM_FIRMWARE_IMAGES)
    list(APPEND QM_FIRMWARE_PATHS ${QM_GENERATED}/firmware/${img})
  endforeach()
  add_custom_command(
    OUTPUT ${QM_FIRMWARE_PATHS}
    COMMAND ${QM_GEN_FIRMWARE} ${QM_GENERATED}/firmware
    DEPENDS ${QM_GEN_FIRMWARE}
    COMMENT "Generating stand-in firmware images")
endif()

add_custom_command(
  OUTPUT ${QM_GENERATED}/firmware_facts.cpp
  COMMAND ${QM_FIRMWARE_MANIFEST} ${QM_GENERATED}/firmware_facts.cpp ${QM_FIRMWARE_PATHS}
  DEPENDS ${QM_FIRMWARE_PATHS} ${QM_FIRMWARE_MANIFEST}
  COMMENT "Writing the firmware manifest's sizes and digests")

# qm_pack(<table> <output var> <tree-path/file pairs...>)
function(qm_pack table out_var)
  set(lines "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} tree_path)
    list(GET args ${j} file)
    string(APPEND lines "${tree_path}\t${file}\n")
    list(APPEND files ${file})
  endforeach()
  set(list_file ${QM_GENERATED}/${table}.list)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}")
  set(out ${QM_GENERATED}/${table}_packed.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${QM_PACK_TREE} ${out} ${table} ${list_file}
    DEPENDS ${list_file} ${QM_PACK_TREE}
    COMMENT "Packing the ${table} tree")
  # .incbin reads the files when the object is assembled.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

set(qm_asset_pairs "")
foreach(img IN LISTS QM_FIRMWARE_IMAGES)
  list(FIND QM_FIRMWARE_IMAGES ${img} idx)
  list(GET QM_FIRMWARE_PATHS ${idx} file)
  list(APPEND qm_asset_pairs firmware/${img} ${file})
endforeach()
file(GLOB_RECURSE qm_text_assets CONFIGURE_DEPENDS
     RELATIVE ${CMAKE_SOURCE_DIR}/assets
     ${CMAKE_SOURCE_DIR}/assets/locales/* ${CMAKE_SOURCE_DIR}/assets/help/*)
foreach(rel IN LISTS qm_text_assets)
  list(APPEND qm_asset_pairs ${rel} ${CMAKE_SOURCE_DIR}/assets/${rel})
endforeach()
qm_pack(assets QM_ASSETS_PACKED ${qm_asset_pairs})

set(qm_frontend_pairs "")
file(GLOB_RECURSE qm_frontend_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/frontend
     ${CMAKE_SOURCE_DIR}/frontend/*)
foreach(rel IN LISTS qm_frontend_files)
  list(APPEND qm_frontend_pairs ${rel} ${CMAKE_SOURCE_DIR}/frontend/${rel})
endforeach()
qm_pack(frontend QM_FRONTEND_PACKED ${qm_frontend_pairs})

# Generated sources are compiled here, in the directory whose rules produce them.
add_library(qm_firmware_facts OBJECT ${QM_GENERATED}/firmware_facts.cpp)
target_include_directories(qm_firmware_facts PRIVATE ${CMAKE_SOURCE_DIR}/src)

add_library(qm_packed STATIC src/packed/packed_tree.cpp ${QM_ASSETS_PACKED} ${QM_FRONTEND_PACKED})
target_link_libraries(qm_packed PUBLIC qm_base)
