# The project's target helpers.
#
# Dependency direction is checked by the compiler: a target's include path is a tree of its own in
# the build folder (include-trees/<target>) holding links to only the folders it may use: its own
# folder and the folders of every Korvel library it links, directly or through them. Including a
# header of any other folder fails to compile. The trees are made at the end of configuring, from
# each target's link libraries, so a new folder needs nothing but its DEPS list.

# Folders that tests and benchmarks may use besides their libraries' folders.
set(KORVEL_TEST_FOLDERS Platform/Testing)

# Remembers a target's folder (and extra folders it may use) for its include tree.
function(_korvel_register target)
  cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  # A target made in a folder below a library's folder (engine/Tests/Fuzz) belongs to that library.
  foreach(library_folder ${KORVEL_FOLDERS})
    if(folder MATCHES "^${library_folder}/")
      set(folder ${library_folder})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY KORVEL_FOLDER "${folder}")
  set_property(TARGET ${target} PROPERTY KORVEL_EXTRA_FOLDERS "${ARG_EXTRA}")
  set_property(GLOBAL APPEND PROPERTY KORVEL_TARGETS ${target})
endfunction()

# Whether a source, or a project header it includes (two levels deep), matches a pattern (a kind
# named by `kind`, for the cache of answers).
function(_korvel_mentions file kind pattern depth out)
  get_property(known GLOBAL PROPERTY "KORVEL_${kind}${depth}_${file}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "KORVEL_${kind}${depth}_${file}")
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set(result FALSE)
  if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
    file(READ ${file} text)
    if(text MATCHES "${pattern}")
      set(result TRUE)
    elseif(depth GREATER 0)
      string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
      math(EXPR next "${depth} - 1")
      get_filename_component(here ${file} DIRECTORY)
      foreach(line ${includes})
        string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" name "${line}")
        set(header ${PROJECT_SOURCE_DIR}/${name})
        if(NOT EXISTS ${header})
          set(header ${here}/${name})
        endif()
        _korvel_mentions(${header} ${kind} "${pattern}" ${next} nested)
        if(nested)
          set(result TRUE)
          break()
        endif()
      endforeach()
    endif()
  endif()
  set_property(GLOBAL PROPERTY "KORVEL_${kind}${depth}_${file}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The target's sources that match (see _korvel_mentions), as absolute paths.
function(_korvel_sources_mentioning target kind pattern out)
  get_target_property(sources ${target} SOURCES)
  set(matching)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    _korvel_mentions(${path} ${kind} "${pattern}" 2 found)
    if(found)
      list(APPEND matching ${path})
    endif()
  endforeach()
  set(${out} ${matching} PARENT_SCOPE)
endfunction()

# A precompiled header with Qt in it doubles the compile time of a file that uses no Qt: such
# files are compiled without it.
function(_korvel_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(NOT "${ARGN}" MATCHES "<Q")
    return()
  endif()
  _korvel_sources_mentioning(${target} QT "#[ \t]*include[ \t]*<Q" qt_sources)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path IN_LIST qt_sources)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# What every executable of the build carries: in a sanitized build, the sanitizers' defaults.
function(korvel_executable_defaults target)
  if(TARGET korvel_sanitizer_defaults)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:korvel_sanitizer_defaults>)
  endif()
endfunction()

# korvel_library(<target> SOURCES ... [DEPS ...] [PCH ...] [FOLDER folder])
# One library per folder; DEPS is the folder's allowed dependency list. FOLDER names the folder
# whose sources the library compiles when that is another folder's (a copy compiled again).
function(korvel_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PCH)
    _korvel_precompile(${target} ${ARG_PCH})
  endif()
  _korvel_register(${target})
  if(ARG_FOLDER)
    set_property(TARGET ${target} PROPERTY KORVEL_FOLDER "${ARG_FOLDER}")
  endif()
endfunction()

# korvel_program(<target> SOURCES ... [DEPS ...]): a program of the folder; DEPS are the libraries
# it links, whose folders it may include from.
function(korvel_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  korvel_executable_defaults(${target})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  _korvel_register(${target})
endfunction()

# korvel_tests(<target> SOURCES ... [DEPS ...] [LABELS ...] [ENV ...] [TIMEOUT s] [PCH ...] [SERIAL]
#              [OPTIMIZED])
# One test executable per library, registered test by test with CTest. SERIAL tests run alone:
# windows that need keyboard focus or grabs on the shared display. In a sanitized build a test's
# own files are compiled without optimisation (the code under test keeps it): they are mostly
# waiting on shells and windows, and optimising them under the sanitizers took two fifths of their
# compile time. OPTIMIZED keeps it for tests whose own files do the heavy work (the engine's).
function(korvel_tests target)
  if(NOT KORVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL;OPTIMIZED" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV;PCH" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  korvel_executable_defaults(${target})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(KORVEL_SANITIZE AND NOT ARG_OPTIMIZED)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(KORVEL_SANITIZE)
    # Runs the program again only when LeakSanitizer's own tracer crashed (see the script).
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/test-launcher)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Only the files that use them get the build's absolute paths: in every other file they would keep
  # ccache from sharing the compile with another clone of the tree.
  _korvel_sources_mentioning(${target} PATHS "KORVEL_(SOURCE|BINARY|SHARE)_DIR" path_sources)
  if(path_sources)
    set_source_files_properties(${path_sources} PROPERTIES COMPILE_DEFINITIONS
      "KORVEL_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";KORVEL_BINARY_DIR=\"${PROJECT_BINARY_DIR}\";KORVEL_SHARE_DIR=\"${KORVEL_SHARE_DIR}\"")
  endif()
  if(ARG_PCH)
    _korvel_precompile(${target} ${ARG_PCH})
  endif()
  _korvel_register(${target} EXTRA ${KORVEL_TEST_FOLDERS})
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${target}_TESTS
    PROPERTIES ${properties})
  # The discovered tests' property list is written out flat, so a property with several values
  # (labels "gui;pty", two variables) would take the names and values after it as its own: RUN_SERIAL
  # and TIMEOUT were lost that way. Those are set once the tests are known, whole.
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  set(text "if(DEFINED ${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==]")
  if(ARG_ENV)
    string(APPEND text " ENVIRONMENT [==[${ARG_ENV}]==]")
  endif()
  string(APPEND text ")\nendif()\n")
  file(WRITE "${listed}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${listed}")
endfunction()

# korvel_benchmark(<target> SOURCES ... [DEPS ...])
function(korvel_benchmark target)
  if(NOT KORVEL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  _korvel_register(${target} EXTRA ${KORVEL_TEST_FOLDERS})
endfunction()

# The folders a target may include from: its own, its extras, and those of every Korvel target it
# links, followed through their link interfaces.
function(_korvel_allowed_folders target out)
  get_target_property(folders ${target} KORVEL_FOLDER)
  get_target_property(extra ${target} KORVEL_EXTRA_FOLDERS)
  if(extra)
    list(APPEND folders ${extra})
  endif()
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen ${target})
  while(queue)
    list(POP_FRONT queue current)
    # $<LINK_ONLY:x> and the like: the target inside.
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" current "${current}")
    if(NOT current OR current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(folder ${current} KORVEL_FOLDER)
    if(folder)
      list(APPEND folders ${folder})
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Makes a target's include tree and puts it on its include path. The tree is rebuilt only when
# its set of folders changes.
function(_korvel_include_tree target)
  _korvel_allowed_folders(${target} folders)
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  # A folder inside another allowed folder comes with it.
  set(kept)
  foreach(folder ${folders})
    set(covered FALSE)
    foreach(outer ${kept})
      if(folder STREQUAL outer OR folder MATCHES "^${outer}/")
        set(covered TRUE)
      endif()
    endforeach()
    if(NOT covered)
      list(APPEND kept ${folder})
    endif()
  endforeach()
  set(tree ${PROJECT_BINARY_DIR}/include-trees/${target})
  set(manifest "${PROJECT_SOURCE_DIR}\n${kept}\n")
  set(old "")
  if(EXISTS ${tree}/.folders)
    file(READ ${tree}/.folders old)
  endif()
  if(NOT old STREQUAL manifest)
    # Removes the links, never what they point to.
    file(REMOVE_RECURSE ${tree})
    foreach(folder ${kept})
      get_filename_component(parent ${tree}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)
    endforeach()
    file(WRITE ${tree}/.folders "${manifest}")
  endif()
  target_include_directories(${target} PRIVATE ${tree})
endfunction()

function(_korvel_make_include_trees)
  get_property(targets GLOBAL PROPERTY KORVEL_TARGETS)
  foreach(target ${targets})
    _korvel_include_tree(${target})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _korvel_make_include_trees)
