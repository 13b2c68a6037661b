# The payload the installer carries, made at build time:
#   NQ_PAYLOAD_ZIP              "Setup files.zip": payload/Moltravix 3, every entry encrypted
#   NQ_WELCOME_FORM_DATA_FILE   the welcome page's FileStorage1 form data (Description.txt)
#   NQ_PROGRESS_FORM_DATA_FILE  the progress page's ProgrammFilesStorage form data (the archive)
#   NQ_LICENSE_RU_FILE, NQ_LICENSE_EN_FILE   the RU_LIS and EN_LIS documents
# and the target nq_payload that builds them. nq_use_payload_password(TARGET) gives a target the
# generated header nq_payload_password.h (constexpr kPayloadPassword).
#
# The password is the cache variable NQ_PAYLOAD_PASSWORD. It reaches the archive writer through
# a file in the build tree, never through a command line, so no build output shows it.
include_guard(GLOBAL)

set(NQ_PAYLOAD_PASSWORD "NQ-Moltravix3:Nequatra/2026!" CACHE STRING
    "The payload archive's password (printable ASCII, no quotes or backslashes)")
mark_as_advanced(NQ_PAYLOAD_PASSWORD)
if(NOT NQ_PAYLOAD_PASSWORD MATCHES "^[] !#-[^-~]+$")
  message(FATAL_ERROR "NQ_PAYLOAD_PASSWORD must be printable ASCII without quotes or backslashes")
endif()

set(NQ_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)
set(NQ_PAYLOAD_ZIP "${NQ_PAYLOAD_DIR}/Setup files.zip")
set(NQ_WELCOME_FORM_DATA_FILE ${NQ_PAYLOAD_DIR}/welcome_form_data.bin)
set(NQ_PROGRESS_FORM_DATA_FILE ${NQ_PAYLOAD_DIR}/progress_form_data.bin)
set(NQ_LICENSE_RU_FILE ${PROJECT_SOURCE_DIR}/resources/license_ru.rtf)
set(NQ_LICENSE_EN_FILE ${PROJECT_SOURCE_DIR}/resources/license_en.rtf)
set(nq_password_file ${NQ_PAYLOAD_DIR}/password.txt)

file(CONFIGURE OUTPUT ${nq_password_file} CONTENT "@NQ_PAYLOAD_PASSWORD@" @ONLY)
file(CONFIGURE OUTPUT ${NQ_PAYLOAD_DIR}/include/nq_payload_password.h CONTENT
"// Generated from the build setting NQ_PAYLOAD_PASSWORD; do not print it.
#pragma once
inline constexpr char kPayloadPassword[] = \"@NQ_PAYLOAD_PASSWORD@\";
" @ONLY)

function(nq_use_payload_password target)
  target_include_directories(${target} PRIVATE ${NQ_PAYLOAD_DIR}/include)
endfunction()

# The archive writer and nqstore (which frames the form data) run on the build machine; a cross
# build compiles them with the host compiler.
set(nq_tools_dir ${PROJECT_SOURCE_DIR}/tools/install-sim)
file(GLOB nq_storage_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/storage/*.cpp)
file(GLOB nq_posix_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/os/posix/*.cpp)
file(GLOB nq_nqstore_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/nqstore/*.cpp)
set(nq_form_data_sources ${nq_nqstore_sources} ${nq_storage_sources} ${nq_posix_sources}
    ${PROJECT_SOURCE_DIR}/src/os/codepage.cpp)
set(nq_zip_sources ${nq_tools_dir}/payload_zip.cpp ${PROJECT_SOURCE_DIR}/src/archive/zip_writer.cpp)
if(CMAKE_CROSSCOMPILING)
  find_program(NQ_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(nq_zip_tool ${NQ_PAYLOAD_DIR}/nq-payload-zip-host)
  set(nq_form_tool ${NQ_PAYLOAD_DIR}/nqstore-host)
  add_custom_command(OUTPUT ${nq_zip_tool}
    COMMAND ${NQ_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/src -o ${nq_zip_tool}
            ${nq_zip_sources}
    DEPENDS ${nq_zip_sources}
    COMMENT "Building the payload archive writer for the build machine" VERBATIM)
  add_custom_command(OUTPUT ${nq_form_tool}
    COMMAND ${NQ_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/src -o ${nq_form_tool}
            ${nq_form_data_sources}
    DEPENDS ${nq_form_data_sources}
    COMMENT "Building nqstore for the build machine" VERBATIM)
  set(nq_zip_command ${nq_zip_tool})
  set(nq_form_command ${nq_form_tool} frame)
else()
  add_executable(nq-payload-zip ${nq_zip_sources})
  target_include_directories(nq-payload-zip PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nq-payload-zip PRIVATE nq_options)
  set(nq_zip_tool nq-payload-zip)
  set(nq_form_tool nqstore)  # tools/nqstore
  set(nq_zip_command $<TARGET_FILE:nq-payload-zip>)
  set(nq_form_command $<TARGET_FILE:nqstore> frame)
endif()

file(GLOB_RECURSE nq_payload_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/payload/Moltravix 3/*")
add_custom_command(OUTPUT ${NQ_PAYLOAD_ZIP}
  COMMAND ${nq_zip_command} ${NQ_PAYLOAD_ZIP} ${nq_password_file} ${PROJECT_SOURCE_DIR}/payload
          "Moltravix 3"
  DEPENDS ${nq_zip_tool} ${nq_payload_files} ${nq_password_file}
  COMMENT "Writing the encrypted payload archive" VERBATIM)
add_custom_command(OUTPUT ${NQ_PROGRESS_FORM_DATA_FILE}
  COMMAND ${nq_form_command} ${NQ_PROGRESS_FORM_DATA_FILE} ${NQ_PAYLOAD_ZIP}
  DEPENDS ${nq_form_tool} ${NQ_PAYLOAD_ZIP}
  COMMENT "Writing the progress page's form data" VERBATIM)
add_custom_command(OUTPUT ${NQ_WELCOME_FORM_DATA_FILE}
  COMMAND ${nq_form_command} ${NQ_WELCOME_FORM_DATA_FILE}
          ${PROJECT_SOURCE_DIR}/resources/Description.txt
  DEPENDS ${nq_form_tool} ${PROJECT_SOURCE_DIR}/resources/Description.txt
  COMMENT "Writing the welcome page's form data" VERBATIM)
add_custom_target(nq_payload DEPENDS ${NQ_PAYLOAD_ZIP} ${NQ_PROGRESS_FORM_DATA_FILE}
                                     ${NQ_WELCOME_FORM_DATA_FILE})
