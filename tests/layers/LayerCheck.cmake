# cmake -DVQ_ROOT=<source> -DWORK_DIR=<scratch> -P LayerCheck.cmake
cmake_minimum_required(VERSION 3.25)
include(${VQ_ROOT}/cmake/VQ.cmake)

set(_failed "")
# expect_text(WHAT GOT WANT): GOT (a list, joined by " | ") must equal WANT.
# expect_has(WHAT GOT PIECE...): every PIECE stands in GOT.
# expect_lacks(WHAT GOT PIECE): PIECE does not stand in GOT.
function(expect_text what got want)
  if(NOT "${got}" STREQUAL "${want}")
    set(_failed ${_failed} "${what}: got '${got}', expected '${want}'" PARENT_SCOPE)
  endif()
endfunction()
function(expect_has what got)
  string(JOIN " | " _g ${got})
  foreach(_piece IN LISTS ARGN)
    string(FIND "${_g}" "${_piece}" _at)
    if(_at EQUAL -1)
      list(APPEND _failed "${what}: '${_piece}' missing from '${_g}'")
    endif()
  endforeach()
  set(_failed ${_failed} PARENT_SCOPE)
endfunction()
function(expect_lacks what got piece)
  string(JOIN " | " _g ${got})
  string(FIND "${_g}" "${piece}" _at)
  if(NOT _at EQUAL -1)
    set(_failed ${_failed} "${what}: '${piece}' in '${_g}'" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
function(write_source rel)
  file(WRITE ${WORK_DIR}/${rel} "${ARGN}\n")
endfunction()

# Which layer a path belongs to: the longest folder with a list.
foreach(_case "devices/conn/CDevStatus.h=devices/conn" "devices/CDeviceModule.h=devices" "sdk/wz/WZ.h=sdk"
              "devices/settings/x/y.h=devices/settings" "app/main.cpp=" "tests/devices/conn/a.cpp=")
  string(REGEX REPLACE "=.*" "" _path "${_case}")
  string(REGEX REPLACE ".*=" "" _want "${_case}")
  vq_layer_of(_got "${_path}")
  expect_text("layer of ${_path}" "${_got}" "${_want}")
endforeach()

# A connection file that includes the tree (up) and the module (up), and
# one that includes the faces (down) and the shell (below devices/).
write_source(devices/conn/Up.cpp "#include \"devices/tree/CDevTree.h\"\n#include \"devices/CDeviceModule.h\"")
write_source(devices/conn/Down.cpp "#include \"devices/face/DevFaces.h\"\n#include \"shell/Faces.h\"\n#include <QWidget>")
vq_check_includes(_up devices/conn ${WORK_DIR} ${WORK_DIR}/devices/conn/Up.cpp)
expect_has("conn -> tree, module" "${_up}" "devices/conn/Up.cpp (devices/conn/) includes devices/tree/CDevTree.h (devices/tree/)"
           "devices/conn/Up.cpp (devices/conn/) includes devices/CDeviceModule.h (devices/)")
vq_check_includes(_down devices/conn ${WORK_DIR} ${WORK_DIR}/devices/conn/Down.cpp)
expect_text("a downward include was refused" "${_down}" "")
# The tree may use the connections; the settings page may use both; a
# subsystem above devices/ may use every devices/ folder; shell/ none.
write_source(devices/tree/T.cpp "#include \"devices/conn/CRtspEvents.h\"")
vq_check_includes(_t devices/tree ${WORK_DIR} ${WORK_DIR}/devices/tree/T.cpp)
expect_text("tree -> conn refused" "${_t}" "")
write_source(devices/settings/S.cpp "#include \"devices/tree/CDevTree.h\"\n#include \"devices/conn/CRtspEvents.h\"")
vq_check_includes(_s devices/settings ${WORK_DIR} ${WORK_DIR}/devices/settings/S.cpp)
expect_text("settings -> tree, conn refused" "${_s}" "")
write_source(devices/tree/U.cpp "#include \"devices/settings/CSettingDevInfoDlg.h\"")
vq_check_includes(_u devices/tree ${WORK_DIR} ${WORK_DIR}/devices/tree/U.cpp)
expect_has("tree -> settings not refused" "${_u}" "includes devices/")
write_source(playback/P.cpp "#include \"devices/settings/CSettingDevInfoDlg.h\"\n#include \"devices/DevX.h\"")
vq_check_includes(_p playback ${WORK_DIR} ${WORK_DIR}/playback/P.cpp)
expect_text("playback -> devices refused" "${_p}" "")
write_source(shell/H.cpp "#include \"devices/face/DevFaces.h\"")
vq_check_includes(_h shell ${WORK_DIR} ${WORK_DIR}/shell/H.cpp)
expect_has("shell -> devices/face not refused" "${_h}" "includes devices/")

# The project's table has no cycle; one that lets the connections use the
# tree (which uses the connections) has.
vq_check_layer_table(_table)
expect_text("the project's table has a cycle" "${_table}" "")
list(APPEND VQ_LAYER_devices/conn devices/tree)
vq_check_layer_table(_cycle)
expect_has("conn <-> tree" "${_cycle}" "devices/conn/ reaches itself" "devices/tree/ reaches itself")
expect_lacks("face/ is in no cycle" "${_cycle}" "devices/face/ reaches")

file(REMOVE_RECURSE ${WORK_DIR})
if(_failed)
  list(JOIN _failed "\n  " _text)
  message(FATAL_ERROR "layer check:\n  ${_text}")
endif()
message(STATUS "layer check: all cases hold")
