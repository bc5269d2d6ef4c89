# Runs layering_check.cmake over a small tree made here, with the real table
# of rooms: every include planted against a rule must be reported with its
# file, line and rule, and none of the allowed ones.
#
# usage: cmake -DSOURCE=DIR -DWORK=DIR [-DQT_HEADERS=DIR] -P layering_selftest.cmake
cmake_minimum_required(VERSION 3.21)
set(tree ${WORK}/layering_tree)
file(REMOVE_RECURSE ${tree})
file(COPY ${SOURCE}/src/rooms.cmake DESTINATION ${tree}/src)

# Every fixture file starts with a comment line, so its first include is on
# line 2.
function(fixture path)
  string(JOIN "\n" body "// fixture" ${ARGN})
  file(WRITE ${tree}/${path} "${body}\n")
endfunction()
set(expected "")
macro(expect line)
  list(APPEND expected "${line}")
endmacro()

# Allowed: lower rooms, the room itself, Qt's other modules, generated headers;
# windows take lower cores and common/ui; the top floor takes every window;
# the program's entry takes QtWidgets; tests and tools are not checked.
fixture(src/calc/Good.cpp "#include \"calc/StormCalc.h\"" "#include \"formula/Formula.h\""
        "#include \"base/NimbrelleError.h\"" "#include \"BuildConfig.h\"" "#include <QImage>" "#include <qaction.h>"
        "#include \"../formula/NumberText.h\"")
fixture(src/edit/ui/Good.cpp "#include \"edit/ui/ShareProgressDialog.h\"" "#include \"edit/FormulaEditing.h\""
        "#include \"common/ui/Confirm.h\"" "#include \"session/StormSession.h\"" "#include <QDialog>")
fixture(src/app/ui/Good.cpp "#include \"browse/ui/UnitAreaDefine.h\"" "#include \"design/ui/UnitIdfCurves.h\""
        "#include \"app/ui/ListRows.h\"")
fixture(src/app/main/program.cpp "#include \"app/ui/UnitStormCalc.h\"" "#include <QApplication>")
fixture(server/Good.cpp "#include \"ShareServer.h\"" "#include \"store/ZipArchive.h\"")
fixture(tests/ui/any_test.cpp "#include \"app/ui/UnitStormCalc.h\"")
fixture(tools/shots.cpp "#include \"app/ui/UnitStormCalc.h\"" "#include <QWidget>")

# Each rule broken once.
fixture(src/calc/Up.cpp "#include \"session/StormSession.h\"")
expect("src/calc/Up.cpp:2: #include \"session/StormSession.h\": calc includes session, a room above it")
fixture(src/browse/Relative.cpp "#include \"browse/StormBrowser.h\"" "// a blank" "#include \"../session/LastData.h\"")
expect("src/browse/Relative.cpp:4: #include \"../session/LastData.h\": browse includes session, a room above it")
fixture(src/edit/Beside.cpp "#include \"design/DesignStorm.h\"")
expect("src/edit/Beside.cpp:2: #include \"design/DesignStorm.h\": edit and design are rooms of one floor")
fixture(src/session/Top.h "#pragma once" "#include \"app/ui/UnitStormCalc.h\"")
expect("src/session/Top.h:3: #include \"app/ui/UnitStormCalc.h\": nothing includes app/, the top floor")
fixture(src/design/Window.cpp "#include \"browse/ui/UnitAreaDefine.h\"")
expect("src/design/Window.cpp:2: #include \"browse/ui/UnitAreaDefine.h\": the core of design includes a window (*/ui/)")
fixture(src/edit/OwnWindow.cpp "#include \"edit/ui/UnitAddModifyFormula.h\"")
expect("src/edit/OwnWindow.cpp:2: #include \"edit/ui/UnitAddModifyFormula.h\": the core of edit includes a window")
fixture(src/app/cli/Window.cpp "#include \"app/ui/UnitStormCalc.h\"")
expect("src/app/cli/Window.cpp:2: #include \"app/ui/UnitStormCalc.h\": the core of app includes a window")
fixture(src/design/ui/Other.cpp "#include \"browse/ui/UnitAreaDefine.h\"")
expect("src/design/ui/Other.cpp:2: #include \"browse/ui/UnitAreaDefine.h\": the windows of design include lower rooms' core and common/ui only")
fixture(src/formula/Widgets.cpp "#include <QString>" "#  include <QtWidgets/QWidget>")
expect("src/formula/Widgets.cpp:3: #include <QtWidgets/QWidget>: only */ui/ and app/main include QtWidgets")
if(QT_HEADERS AND IS_DIRECTORY "${QT_HEADERS}/QtWidgets")
  fixture(src/calc/Label.h "#include <QLabel>")
  expect("src/calc/Label.h:2: #include <QLabel>: only */ui/ and app/main include QtWidgets")
endif()
fixture(server/Window.cpp "#include \"edit/ui/ShareProgressDialog.h\"")
expect("server/Window.cpp:2: #include \"edit/ui/ShareProgressDialog.h\": server/ takes no window")
fixture(maker/Top.cpp "#include \"app/cli/CliSession.h\"")
expect("maker/Top.cpp:2: #include \"app/cli/CliSession.h\": maker/ takes no window (*/ui/) and nothing of app/")
fixture(src/attic/Old.cpp "#include \"calc/StormCalc.h\"")
expect("src/attic/Old.cpp: folder src/attic/: not a room of the house")
file(WRITE ${tree}/README.md "# Layout\n\n```\nbase → store → formula → calc → browse → session → common → edit | design → app\n```\n")
expect("README.md:4: \"base → store → formula → calc → browse → session → common → edit | design → app\": src/rooms.cmake has the order")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -DQT_HEADERS=${QT_HEADERS}
                        -P ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
if(result EQUAL 0)
  message(NOTICE "${output}")
  message(FATAL_ERROR "the check passed a tree that breaks the rules")
endif()
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at LESS 0)
    string(APPEND missing "  ${line}\n")
  endif()
endforeach()
list(LENGTH expected count)
if(missing OR NOT output MATCHES "\n  ${count} includes or statements break")
  message(NOTICE "the check said:\n${output}\nexpected exactly ${count} reports; missing:\n${missing}")
  message(FATAL_ERROR "the check does not report what breaks the rules as it should")
endif()
