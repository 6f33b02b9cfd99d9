# Helpers that turn a folder of sources into a target without listing every file.

# kv_add_subsystem(<name> [QT] [DEPS <targets>...])
# One static library from every source of the calling folder (sub-folders included).
# QT switches on moc/uic/rcc for the folder.
function(kv_add_subsystem name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    # Ninja reruns moc only for the headers it knew at the last build: when the
    # folder's header list changes, drop the stamp so that a new header reaches moc.
    list(FILTER sources INCLUDE REGEX "\\.h$")
    string(SHA1 list_hash "${sources}")
    set(hash_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_headers.sha1)
    if(EXISTS ${hash_file})
      file(READ ${hash_file} old_hash)
      if(NOT old_hash STREQUAL list_hash)
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
      endif()
    endif()
    file(WRITE ${hash_file} "${list_hash}")
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_SUBSYSTEM_TARGETS ${name})
endfunction()

# kv_add_tests(<folder> LIBS <targets>...)
# One Qt Test program per tests/<folder>/tst_*.cpp, registered in CTest as <folder>/<name>.
# Every test runs offscreen, with HOME, the XDG folders and TMPDIR in its own folder
# under the build tree, so no test can reach the user's real settings or documents.
function(kv_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt5::Test)
    if(TARGET kvtestsupport)
      target_link_libraries(${target} PRIVATE kvtestsupport)
    endif()
    target_compile_definitions(${target} PRIVATE
      KV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(home ${CMAKE_BINARY_DIR}/testenv/${target})
    file(MAKE_DIRECTORY ${home}/tmp ${home}/runtime)
    file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_test(NAME ${folder}/${base} COMMAND ${target})
    set_tests_properties(${folder}/${base} PROPERTIES
      TIMEOUT 300
      WORKING_DIRECTORY ${home}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime;TMPDIR=${home}/tmp;TZ=UTC;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endforeach()
endfunction()
