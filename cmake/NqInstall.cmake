# Installs the public headers (the unzip component's and the reading API's), the static
# libraries, the shared library, nqunzip and nqstore, a pkg-config file, the CMake package and
# nqunzip's man page, so that another project can write
#   find_package(Nequatra REQUIRED)
#   target_link_libraries(app PRIVATE Nequatra::nequatra)   # or Nequatra::nq_engine for TUnZip
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/NqHeaderClosure.cmake)

set(nq_install_targets nq_options nq_os nq_codecs nq_archive nq_engine nq_api)
if(TARGET nequatra)
  list(APPEND nq_install_targets nequatra)
endif()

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
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS nqunzip nqstore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers: the component's header with exactly what it includes (keeping the layer folders:
# #include "engine/unzip.h"), and the reading API's. Nothing else of the sources.
nq_header_closure(nq_component_headers ${PROJECT_SOURCE_DIR}/src
                  engine/unzip.h engine/engine_messages.h os/os.h)
foreach(header IN LISTS nq_component_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header} DESTINATION include/nequatra/${folder})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/nequatra.h DESTINATION include/nequatra)
install(FILES ${PROJECT_SOURCE_DIR}/include/nq/archive.h ${PROJECT_SOURCE_DIR}/include/nq/export.h
              ${PROJECT_BINARY_DIR}/src/include/nq/version.h
        DESTINATION include/nequatra/nq)

set(nq_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Nequatra)
install(EXPORT NequatraTargets NAMESPACE Nequatra:: DESTINATION ${nq_package_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/NequatraConfig.cmake.in ${PROJECT_BINARY_DIR}/NequatraConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NequatraConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NequatraConfig.cmake
              ${PROJECT_BINARY_DIR}/NequatraConfigVersion.cmake
        DESTINATION ${nq_package_dir})

if(TARGET nequatra)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/nequatra.pc.in ${PROJECT_BINARY_DIR}/nequatra.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/nequatra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/nqunzip.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
