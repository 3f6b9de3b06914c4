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
  vq_set_layer(vq_${name})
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
    DISCOVERY_TIMEOUT 120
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
  vq_set_layer(vq_sdk_${name})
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

# ---- Layering --------------------------------------------------------------
# Each folder with a layer may link (and include) only the layers listed for
# it: those below it in the order the subsystems build on each other. A
# layer is a top folder, or a subfolder that has a list of its own here
# (devices/conn); a file belongs to the longest such folder that holds it.
# A link or an include that points up (a back edge), or a list that would
# let two layers reach each other, stops the configuration, so the library
# graph stays free of cycles. tools/, tests/, bench/ and app/ sit on top.
set(VQ_LAYER_compat "")
set(VQ_LAYER_foundation compat)
set(VQ_LAYER_media compat foundation)
set(VQ_LAYER_sdk compat foundation media sdk)
set(VQ_LAYER_controls compat foundation)
set(VQ_LAYER_shell compat foundation media sdk controls)
# devices/: faces, then connections, then trees and the list panel, then
# the settings page; the folder itself holds the module over all four.
set(VQ_LAYER_devices/face ${VQ_LAYER_shell} shell)
set(VQ_LAYER_devices/conn ${VQ_LAYER_devices/face} devices/face)
set(VQ_LAYER_devices/tree ${VQ_LAYER_devices/conn} devices/conn)
set(VQ_LAYER_devices/settings ${VQ_LAYER_devices/tree} devices/tree)
set(VQ_LAYER_devices ${VQ_LAYER_devices/settings} devices/settings)
set(VQ_LAYER_video ${VQ_LAYER_devices} devices)
set(VQ_LAYER_recording ${VQ_LAYER_video} video)
set(VQ_LAYER_playback ${VQ_LAYER_recording} recording)
set(VQ_LAYER_ptz ${VQ_LAYER_video} video)
set(VQ_LAYER_alarms ${VQ_LAYER_video} video)
set(VQ_LAYER_platform ${VQ_LAYER_playback} playback)
set(VQ_LAYER_admin ${VQ_LAYER_devices} devices)
# The plug-in is a deliverable of its own: the message box and report list
# of controls/ and the recorder library stand-in of sdk/, no subsystem.
set(VQ_LAYER_recorder-config compat controls sdk)
set(VQ_LAYER_tools compat foundation media sdk tools)

# vq_layer_of(OUT PATH): the layer of a path relative to the project
# ("devices/conn/CDevStatus.h" -> devices/conn, "sdk/wz/WZ.h" -> sdk), or
# "" when no folder of the path has a layer.
function(vq_layer_of out path)
  set(_layer "")
  string(REPLACE "/" ";" _parts "${path}")
  set(_prefix "")
  foreach(_p IN LISTS _parts)
    if(_prefix)
      set(_prefix "${_prefix}/${_p}")
    else()
      set(_prefix "${_p}")
    endif()
    if(DEFINED VQ_LAYER_${_prefix})
      set(_layer "${_prefix}")
    endif()
  endforeach()
  set(${out} "${_layer}" PARENT_SCOPE)
endfunction()

# Remembers the layer of the calling CMakeLists.txt's folder on a library.
function(vq_set_layer target)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  vq_layer_of(_layer "${_rel}")
  set_target_properties(${target} PROPERTIES VQ_LAYER "${_layer}")
endfunction()

# vq_check_includes(OUT LAYER ROOT FILE...): one line for every project
# include ("folder/...") of the files that reaches a layer LAYER may not
# use. ROOT is the folder the file names in the lines are relative to.
function(vq_check_includes out layer root)
  set(_allowed ${VQ_LAYER_${layer}} ${layer})
  set(_errors "")
  foreach(_s IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${_s} OR NOT EXISTS ${_s})
      continue()
    endif()
    file(STRINGS ${_s} _incs REGEX "^#include \"[a-z-]+/")
    foreach(_i IN LISTS _incs)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _path "${_i}")
      vq_layer_of(_f "${_path}")
      if(_f AND NOT _f IN_LIST _allowed)
        file(RELATIVE_PATH _rs ${root} ${_s})
        list(APPEND _errors "${_rs} (${layer}/) includes ${_path} (${_f}/)")
      endif()
    endforeach()
  endforeach()
  set(${out} "${_errors}" PARENT_SCOPE)
endfunction()

# vq_check_layer_table(OUT): one line for every pair of layers whose lists
# let each reach the other (directly or through other layers): a cycle.
function(vq_check_layer_table out)
  get_cmake_property(_vars VARIABLES)
  list(FILTER _vars INCLUDE REGEX "^VQ_LAYER_")
  set(_layers "")
  foreach(_v IN LISTS _vars)
    string(REGEX REPLACE "^VQ_LAYER_" "" _l "${_v}")
    list(APPEND _layers "${_l}")
  endforeach()
  # What each layer reaches, through the lists, until nothing is added.
  foreach(_l IN LISTS _layers)
    set(_reach_${_l} ${VQ_LAYER_${_l}})
    list(REMOVE_ITEM _reach_${_l} ${_l})
  endforeach()
  set(_grew TRUE)
  while(_grew)
    set(_grew FALSE)
    foreach(_l IN LISTS _layers)
      foreach(_d IN LISTS _reach_${_l})
        if(NOT DEFINED VQ_LAYER_${_d})
          continue()
        endif()
        foreach(_dd IN LISTS _reach_${_d})
          if(NOT _dd IN_LIST _reach_${_l})
            list(APPEND _reach_${_l} ${_dd})
            set(_grew TRUE)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()
  set(_errors "")
  foreach(_l IN LISTS _layers)
    if(_l IN_LIST _reach_${_l})
      list(APPEND _errors "${_l}/ reaches itself through ${_reach_${_l}}")
    endif()
  endforeach()
  set(${out} "${_errors}" PARENT_SCOPE)
endfunction()

# Checks the table above for cycles, then every library of the project
# against it: its direct links, and the project includes ("folder/...") of
# its own sources.
function(vq_check_layers)
  vq_check_layer_table(_errors)
  get_property(_libs GLOBAL PROPERTY VQ_LIBRARIES)
  # Targets checked without being linked into everything (the plug-in).
  get_property(_checked GLOBAL PROPERTY VQ_LAYER_CHECKED)
  list(APPEND _libs ${_checked})
  foreach(_t IN LISTS _libs)
    get_target_property(_layer ${_t} VQ_LAYER)
    if(NOT _layer OR NOT DEFINED VQ_LAYER_${_layer})
      continue()
    endif()
    set(_allowed ${VQ_LAYER_${_layer}} ${_layer})
    get_target_property(_deps ${_t} LINK_LIBRARIES)
    foreach(_d IN LISTS _deps)
      if(TARGET ${_d})
        get_target_property(_dl ${_d} VQ_LAYER)
        if(_dl AND NOT _dl IN_LIST _allowed)
          list(APPEND _errors "${_t} (${_layer}/) links ${_d} (${_dl}/)")
        endif()
      endif()
    endforeach()
    get_target_property(_srcs ${_t} SOURCES)
    vq_check_includes(_inc ${_layer} ${PROJECT_SOURCE_DIR} ${_srcs})
    list(APPEND _errors ${_inc})
  endforeach()
  if(_errors)
    list(JOIN _errors "\n  " _text)
    message(FATAL_ERROR "Layering: a folder reaches a folder above it, or two folders reach each other:\n  ${_text}")
  endif()
endfunction()
