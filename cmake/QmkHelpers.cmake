# qmk_expose_headers(TARGET): TARGET, and whoever links it, may include the
# headers of the source folder it is made in ("engine/iso/layout.h"), and no
# other folder's: each target gets an include root of its own that holds
# only a link to its folder. Headers of other folders come with the
# libraries a target links.
function(qmk_expose_headers target)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# qmk_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): one static
# library per source folder. DEPS are part of its interface (their headers
# reach whoever links it); PRIVATE_DEPS are used inside only.
function(qmk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
  qmk_expose_headers(${name})
  set_property(GLOBAL APPEND PROPERTY QMK_ALL_LIBRARIES_PROP ${name})
endfunction()

# qmk_test(NAME SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest binary whose
# cases are discovered when ctest runs. Tests run with the power-off layer fenced
# and with their own program folder.
function(qmk_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE QMK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QMK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QUILLMARK_NO_POWEROFF=1;QMK_BINARY_DIR=${CMAKE_BINARY_DIR}"
               TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# Every library made with qmk_library, in creation order (the programs link them all).
set_property(GLOBAL PROPERTY QMK_ALL_LIBRARIES_PROP "")
