# The built user manual: a real document of this program, read back from the
# PDF with poppler's tools.
foreach(tool PDFINFO PDFTOTEXT PDFIMAGES PDFFONTS PDFTOHTML BASH TEXT_CHECK)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} is needed to check the manual (poppler-utils, bash)")
  endif()
endforeach()
execute_process(COMMAND ${PDFINFO} ${PDF} OUTPUT_VARIABLE info RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT info MATCHES "Pages: +([0-9]+)")
  message(FATAL_ERROR "pdfinfo cannot read ${PDF}")
endif()
if(CMAKE_MATCH_1 LESS 12)
  message(FATAL_ERROR "the manual has ${CMAKE_MATCH_1} pages, fewer than 12")
endif()

execute_process(COMMAND ${PDFTOTEXT} ${PDF} - OUTPUT_VARIABLE text)
foreach(chapter 概述 安装 主窗口 选择公式 输入参数 计算书 自动计算 设计工具 公式编制 自定义公式 分享公式 在线更新 命令行工具 公式数据的来源)
  if(NOT text MATCHES "${chapter}")
    message(FATAL_ERROR "the manual has no chapter ${chapter}")
  endif()
endforeach()
# Text copied from the manual reads as typed (the ideographs, not look-alike
# radicals), and the worked examples carry computed results.
foreach(phrase 暴雨强度 雨水流量 软件说明书 "暴雨强度q = [0-9]" "P,t,q,i,H" "\n[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+\n" "\\[TIMESERIES\\]")
  if(NOT text MATCHES "${phrase}")
    message(FATAL_ERROR "the manual's text does not contain ${phrase}")
  endif()
endforeach()

# What a reader searches, copies and pastes, and how the pages are set: see
# manual_text_check.cpp.
execute_process(COMMAND ${TEXT_CHECK} ${PDF} ${CHAPTERS} ${PDFTOTEXT} ${PDFTOHTML} ${BASH}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE findings)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the manual does not read right:\n${findings}")
endif()

execute_process(COMMAND ${PDFIMAGES} -list ${PDF} OUTPUT_VARIABLE images)
string(REGEX MATCHALL "\n +[0-9]+ +[0-9]+ image" shots "${images}")
list(LENGTH shots count)
if(count LESS 15)
  message(FATAL_ERROR "the manual embeds ${count} pictures, expected the screenshots:\n${images}")
endif()

execute_process(COMMAND ${PDFFONTS} ${PDF} OUTPUT_VARIABLE fonts)
if(NOT fonts MATCHES "CJK" OR fonts MATCHES "CJK[^\n]* no +(yes|no) +(yes|no)")
  message(FATAL_ERROR "the manual's Chinese font is not embedded:\n${fonts}")
endif()

# Every command of nimbrelle-cli is described in the manual, as its --help
# lists them.
if(CLI)
  execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  string(REGEX MATCHALL "\n  [a-z]+ " commands "${help}")
  list(LENGTH commands count)
  if(NOT rc EQUAL 0 OR count LESS 5)
    message(FATAL_ERROR "nimbrelle-cli --help lists no commands:\n${help}")
  endif()
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    if(NOT text MATCHES "nimbrelle-cli ${command}[ \n]")
      message(FATAL_ERROR "the manual does not describe \"nimbrelle-cli ${command}\"")
    endif()
  endforeach()
endif()
