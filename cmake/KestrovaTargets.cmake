# Helpers that turn a folder of sources into a target without listing every file.

# kv_add_subsystem(<name> [QT] [DEPS <targets>...])
# One static library from every source of the calling folder (sub-folders included, except
# those with a CMakeLists.txt of their own, which build targets of their own).
# QT switches on moc/uic/rcc for the folder.
function(kv_add_subsystem name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_lists)
    get_filename_component(own_folder ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own_folder}/")
  endforeach()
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

# kv_test_patience(<variable>)
# The factor on every limit a test waits under: KV_TEST_PATIENCE from the environment of the
# configuring run when it is a whole number above 0 (the test command configures at every run),
# else the build's own KV_TEST_PATIENCE.
function(kv_test_patience variable)
  set(factor ${KV_TEST_PATIENCE})
  if("$ENV{KV_TEST_PATIENCE}" MATCHES "^[0-9]+$" AND "$ENV{KV_TEST_PATIENCE}" GREATER 0)
    set(factor $ENV{KV_TEST_PATIENCE})
  endif()
  set(${variable} ${factor} PARENT_SCOPE)
endfunction()

# kv_test_environment(<test> <home>)
# Runs the test offscreen in its own home folder, under the sanitizer options every test has and
# limits taken times the wait factor, the one its own waits take (tests/support/patience.h):
# 75 s per test program (CTest's limit; 300 s at the sanitizer build's factor 4) and 60 s per test
# function (Qt Test's; 240 s at factor 4), so that a function that hangs is named before its
# program is stopped.
# Allocations are traced by the fast (frame-pointer) unwinder: the full unwinder at every
# allocation made the suite several times slower. The project's code keeps its frame pointers,
# so its frames are all in a report; a stack stops at the first frame of a library built
# without them, which is why tests/lsan.supp names Qt's platform leaks and fontconfig's kept
# state by their innermost frames.
function(kv_test_environment test home)
  file(MAKE_DIRECTORY ${home}/tmp ${home}/runtime)
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  kv_test_patience(factor)
  math(EXPR program_limit "75 * ${factor}")
  math(EXPR function_limit_ms "60000 * ${factor}")
  set_tests_properties(${test} PROPERTIES
    TIMEOUT ${program_limit}
    WORKING_DIRECTORY ${home}
    ENVIRONMENT "KV_TEST_PATIENCE=${factor};QTEST_FUNCTION_TIMEOUT=${function_limit_ms};QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime;TMPDIR=${home}/tmp;TZ=UTC;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
endfunction()

# kv_add_tests(<folder> LIBS <targets>... [SPLIT <name> <part> <regex>]...)
# One Qt Test program per tests/<folder>/tst_*.cpp, registered in CTest as <folder>/<name>.
# LIBS names the folder's library and the test support (tests/support) its tests include.
# SPLIT runs a long program as several entries: each <folder>/<name>:<part> runs its test
# functions whose names match the part's regex, <folder>/<name> those that match none.
# Every test runs offscreen, with HOME, the XDG folders and TMPDIR in its own folder
# under the build tree, so no test can reach the user's real settings or documents.
# A test's classes live in its one source, which includes "tst_<name>.moc": moc runs on that
# source alone. The folder's programs are built with the same flags, so they share one
# precompiled <QtTest>, which is most of what a small test takes to parse, with the factor
# tests/support/patience.h puts on every wait; and a test's own
# code, which runs briefly, is optimised only as far as -Og, which halves the time its QTest
# templates take to compile (the libraries under test keep the build's optimisation).
function(kv_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SPLIT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  set(first "")
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    set(moc ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc/${base}.moc)
    add_executable(${target} ${src} ${moc})
    qt5_generate_moc(${src} ${moc} TARGET ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt5::Test)
    target_compile_options(${target} PRIVATE -Og)
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
    else()
      target_precompile_headers(${target} PRIVATE <QtTest>
                                ${PROJECT_SOURCE_DIR}/tests/support/patience.h)
      set(first ${target})
    endif()
    target_compile_definitions(${target} PRIVATE
      KV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
      KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KV_TEST_PATIENCE=${KV_TEST_PATIENCE})
    # The parts SPLIT names for this program, and a pattern that any of their functions matches.
    set(parts "")
    set(anyPart "")
    list(LENGTH ARG_SPLIT splitLength)
    if(splitLength GREATER 0)
      math(EXPR lastSplit "${splitLength} - 1")
      foreach(at RANGE 0 ${lastSplit} 3)
        list(GET ARG_SPLIT ${at} name)
        if(name STREQUAL base)
          math(EXPR partAt "${at} + 1")
          math(EXPR patternAt "${at} + 2")
          list(GET ARG_SPLIT ${partAt} part)
          list(GET ARG_SPLIT ${patternAt} pattern)
          list(APPEND parts ${part})
          set(pattern_${part} ${pattern})
          if(anyPart)
            set(anyPart "${anyPart}|(${pattern})")
          else()
            set(anyPart "(${pattern})")
          endif()
        endif()
      endforeach()
    endif()
    set(home ${CMAKE_BINARY_DIR}/testenv/${target})
    if(NOT parts)
      add_test(NAME ${folder}/${base} COMMAND ${target})
      kv_test_environment(${folder}/${base} ${home})
    else()
      set(run ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>)
      set(script -P ${PROJECT_SOURCE_DIR}/cmake/RunTestFunctions.cmake)
      add_test(NAME ${folder}/${base} COMMAND ${run} -DPATTERN=${anyPart} -DEXCLUDE=ON ${script})
      kv_test_environment(${folder}/${base} ${home})
      # Each entry a folder of its own, so that they can run side by side.
      foreach(part IN LISTS parts)
        add_test(NAME ${folder}/${base}:${part} COMMAND ${run} -DPATTERN=${pattern_${part}} ${script})
        kv_test_environment(${folder}/${base}:${part} ${home}-${part})
      endforeach()
    endif()
  endforeach()
endfunction()

# kv_write_link_manifest(<file>)
# Writes, for every target of the build and every imported target they link, a line
#   target <TAB> name <TAB> type <TAB> source folder <TAB> sources <TAB> direct links
# (lists separated by ";"), then the folder order and the Qt include folder, for
# scripts/check-includes.py to compare each target's includes with what it links.
function(kv_write_link_manifest file)
  set(lines "")
  set(pending "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND pending ${targets})
  endwhile()
  set(done "")
  while(pending)
    list(POP_FRONT pending target)
    if(NOT TARGET ${target} OR target IN_LIST done)
      continue()
    endif()
    list(APPEND done ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE|UNKNOWN_LIBRARY)$")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    set(sources "")
    set(source_dir "")
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT imported)
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        set(sources "")
      endif()
      set(absolute "")
      foreach(source IN LISTS sources)
        if(NOT source MATCHES "^\\$<")
          get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
          list(APPEND absolute ${source})
        endif()
      endforeach()
      set(sources ${absolute})
    endif()
    if(NOT links)
      set(links "")
    endif()
    set(plain "")
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> and the like name x; other generator expressions are skipped.
      if(link MATCHES "^\\$<LINK_ONLY:([^>]*)>$")
        set(link ${CMAKE_MATCH_1})
      elseif(link MATCHES "^\\$<")
        continue()
      endif()
      list(APPEND plain ${link})
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
    string(APPEND lines "target\t${target}\t${type}\t${source_dir}\t${sources}\t${plain}\n")
  endwhile()
  string(APPEND lines "order\t${KV_SUBSYSTEMS}\n")
  get_target_property(qtcore Qt5::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS qtcore)
    if(dir MATCHES "/QtCore$")
      get_filename_component(qtroot ${dir} DIRECTORY)
      string(APPEND lines "qtinclude\t${qtroot}\n")
    endif()
  endforeach()
  string(APPEND lines "root\t${PROJECT_SOURCE_DIR}\n")
  file(WRITE ${file} "${lines}")
endfunction()
