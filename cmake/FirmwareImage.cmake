# The firmware image linked into the executable: a vendor file given with
# TOLVANE_FIRMWARE_IMAGE, or a generated placeholder of the same size.
set(TOLVANE_FIRMWARE_SIZE 465920)
set(TOLVANE_FIRMWARE_IMAGE "" CACHE FILEPATH "Vendor firmware image to embed (465920 bytes)")

if(TOLVANE_FIRMWARE_IMAGE)
  if(NOT EXISTS "${TOLVANE_FIRMWARE_IMAGE}")
    message(FATAL_ERROR "TOLVANE_FIRMWARE_IMAGE: file not found: ${TOLVANE_FIRMWARE_IMAGE}")
  endif()
  file(SIZE "${TOLVANE_FIRMWARE_IMAGE}" _fw_size)
  if(NOT _fw_size EQUAL TOLVANE_FIRMWARE_SIZE)
    message(FATAL_ERROR "TOLVANE_FIRMWARE_IMAGE: expected ${TOLVANE_FIRMWARE_SIZE} bytes, "
                        "got ${_fw_size} bytes: ${TOLVANE_FIRMWARE_IMAGE}")
  endif()
  set(TOLVANE_FIRMWARE_FILE "${TOLVANE_FIRMWARE_IMAGE}")
  set(TOLVANE_FIRMWARE_IS_PLACEHOLDER OFF)
else()
  set(TOLVANE_FIRMWARE_FILE "${CMAKE_BINARY_DIR}/firmware/placeholder.bin")
  set(TOLVANE_FIRMWARE_IS_PLACEHOLDER ON)
  add_custom_command(
    OUTPUT "${TOLVANE_FIRMWARE_FILE}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/firmware"
    COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/make_placeholder_image.py" "${TOLVANE_FIRMWARE_FILE}"
    DEPENDS "${CMAKE_SOURCE_DIR}/scripts/make_placeholder_image.py"
    COMMENT "Generating placeholder firmware image")
  add_custom_target(firmware_placeholder DEPENDS "${TOLVANE_FIRMWARE_FILE}")
endif()

# One object file holding g_firmwareImage in a read-only section.
add_library(tolvane_firmware STATIC res/firmware_image.S)
target_compile_definitions(tolvane_firmware PRIVATE "FIRMWARE_FILE=\"${TOLVANE_FIRMWARE_FILE}\"")
set_source_files_properties(res/firmware_image.S PROPERTIES OBJECT_DEPENDS "${TOLVANE_FIRMWARE_FILE}")
if(TOLVANE_FIRMWARE_IS_PLACEHOLDER)
  add_dependencies(tolvane_firmware firmware_placeholder)
endif()
target_include_directories(tolvane_firmware INTERFACE "${CMAKE_SOURCE_DIR}/res")
