# Helpers shared by every folder's CMakeLists.txt.

# vq_library(NAME [DEPS target...])
# One static library per folder, built from every .cpp beside the calling
# CMakeLists.txt (new files are picked up without editing CMake).
function(vq_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src AND NOT ARG_SOURCES)
    return() # a folder not started yet
  endif()
  add_library(vq_${name} STATIC ${_src} ${ARG_SOURCES})
  target_include_directories(vq_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vq_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VQ_LIBRARIES vq_${name})
endfunction()

# vq_test(NAME [OWN_MAIN] [DEPS target...])
# One GoogleTest program per test folder, built from every .cpp in it, with
# GoogleTest's main, or with QT_MAIN the shared main that keeps one
# QApplication for the whole program (tests/support/QtTestMain.cpp), or
# none with OWN_MAIN when the folder brings its own. Widgets run on Qt's
# offscreen platform.
function(vq_test name)
  cmake_parse_arguments(ARG "OWN_MAIN;QT_MAIN" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vq_testsupport GTest::gtest GTest::gmock)
  if(ARG_QT_MAIN)
    target_link_libraries(test_${name} PRIVATE vq_testmain_qt)
  elseif(NOT ARG_OWN_MAIN)
    target_link_libraries(test_${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1"
               TIMEOUT 300)
endfunction()

# vq_sdk_library(NAME [DEPS target...])
# A stand-in for one outside component, in sdk/NAME/. Every stand-in is
# also collected in VQ_SDK_LIBRARIES so that devices/ can link them all.
function(vq_sdk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_library(vq_sdk_${name} STATIC ${_src})
  target_include_directories(vq_sdk_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vq_sdk_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VQ_LIBRARIES vq_sdk_${name})
  set_property(GLOBAL APPEND PROPERTY VQ_SDK_LIBRARIES vq_sdk_${name})
endfunction()

# vq_add_subfolders([DIR])
# Adds every direct subfolder of DIR (the calling folder when not given)
# that has a CMakeLists.txt.
macro(vq_add_subfolders)
  set(_parent ${CMAKE_CURRENT_SOURCE_DIR})
  if(${ARGC} GREATER 0)
    set(_parent ${ARGV0})
  endif()
  file(GLOB _subdirs LIST_DIRECTORIES true ${_parent}/*)
  list(SORT _subdirs)
  foreach(_d IN LISTS _subdirs)
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
