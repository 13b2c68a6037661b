# Installs the unzip engine (nq_engine and the layers below it) with its headers and an exported
# CMake package, so that another project can write
#   find_package(Nequatra REQUIRED)
#   target_link_libraries(app PRIVATE Nequatra::nq_engine)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(nq_install_targets nq_options nq_os nq_codecs nq_archive nq_engine)

# Our warning and sanitizer switches are for building this project, not for its users.
foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
  get_target_property(values nq_options ${property})
  if(values)
    list(TRANSFORM values PREPEND "$<BUILD_INTERFACE:")
    list(TRANSFORM values APPEND ">")
    set_property(TARGET nq_options PROPERTY ${property} "${values}")
  endif()
endforeach()

install(TARGETS ${nq_install_targets} EXPORT NequatraTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Headers keep their layer folders: #include "engine/unzip.h".
install(FILES ${PROJECT_SOURCE_DIR}/src/os/os.h DESTINATION include/nequatra/os)
foreach(layer codecs archive engine)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${layer}/ DESTINATION include/nequatra/${layer}
          FILES_MATCHING PATTERN "*.h")
endforeach()

set(nq_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Nequatra)
install(EXPORT NequatraTargets NAMESPACE Nequatra:: DESTINATION ${nq_package_dir})
file(WRITE ${PROJECT_BINARY_DIR}/NequatraConfig.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/NequatraTargets.cmake\")\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NequatraConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NequatraConfig.cmake
              ${PROJECT_BINARY_DIR}/NequatraConfigVersion.cmake
        DESTINATION ${nq_package_dir})
