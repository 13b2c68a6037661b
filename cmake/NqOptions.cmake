# Warnings, sanitizers and the static runtime for the Windows build; applied to every target
# through the interface library nq_options.
add_library(nq_options INTERFACE)
target_compile_options(nq_options INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports bogus overlaps inside std::string at -O2 (its bug 105329).
  target_compile_options(nq_options INTERFACE -Wno-restrict)
endif()
if(NQ_WERROR)
  target_compile_options(nq_options INTERFACE -Werror)
endif()
if(NQ_SANITIZE)
  target_compile_options(nq_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(nq_options INTERFACE -fsanitize=address,undefined)
endif()
if(NQ_SANITIZE_THREAD)
  target_compile_options(nq_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(nq_options INTERFACE -fsanitize=thread)
endif()
if(WIN32)
  # One self-contained executable: no libstdc++ or winpthread DLLs beside it.
  target_link_options(nq_options INTERFACE -static -static-libgcc -static-libstdc++)
  target_compile_definitions(nq_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                  _WIN32_WINNT=0x0601)
  # Reproducible executables: no link time in the PE headers, and no build machine's folders
  # in the code (__FILE__ and the like name paths relative to the source and build trees).
  target_link_options(nq_options INTERFACE -Wl,--no-insert-timestamp)
  target_compile_options(nq_options INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                              -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

# nq_library(NAME DIR [DEPS...]): a static library from every .cpp of DIR.
function(nq_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)  # a layer with no code yet
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src> $<INSTALL_INTERFACE:include/nequatra>)
  target_link_libraries(${name} ${scope} nq_options ${ARGN})
endfunction()
