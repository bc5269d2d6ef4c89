# Runs nimbrelle-cli as a user would and checks what it prints.
include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)

run_cli(0 --help)
run_cli(0 about)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT cli_out MATCHES "版本：${version_pattern}[\r\n]")
  message(FATAL_ERROR "about does not print the version ${VERSION}: ${cli_out}")
endif()
run_cli(0 provinces)
if(NOT cli_out MATCHES "北京")
  message(FATAL_ERROR "provinces does not list 北京: ${cli_out}")
endif()
run_cli(2 no-such-command)
run_cli(0 eval "2011*(1+0.811*(10g2))/(10+8)^(0.711)")
if(NOT cli_out MATCHES "^320\\.465")
  message(FATAL_ERROR "eval does not print 320.465...: ${cli_out}")
endif()
run_cli(1 eval "2*-3")
if(NOT cli_err MATCHES "表达式有误：运算符缺少运算数")
  message(FATAL_ERROR "eval does not report the evaluator's message: ${cli_err}")
endif()
run_cli(1 eval "1+2)")
run_cli(0 calc 北京 北京)
if(NOT cli_out MATCHES "暴雨强度q = ")
  message(FATAL_ERROR "calc does not print the intensity: ${cli_out}")
endif()
run_cli(1 calc 北京 北京 --P 0)
if(NOT cli_err MATCHES "出错：\\[重现期P\\]数值有误，请检查！")
  message(FATAL_ERROR "calc does not reject P 0: ${cli_err}")
endif()
run_cli(1 calc 北京 没有这个城市)
run_cli(0 cities 北京)
if(NOT cli_out MATCHES "^北京\n")
  message(FATAL_ERROR "cities does not list 北京: ${cli_out}")
endif()
run_cli(1 cities 没有这个省)
if(NOT cli_err MATCHES "没有找到省份")
  message(FATAL_ERROR "cities does not reject an unknown province: ${cli_err}")
endif()
run_cli(0 formulas 北京 北京)
if(NOT cli_out MATCHES "^公式一 [^\n]*\t[^\n]+\n")
  message(FATAL_ERROR "formulas does not print caption, tab and formula: ${cli_out}")
endif()
run_cli(1 formulas 北京 没有这个城市)
# A custom formula file beside the program (UTF-8 with its mark) adds a province.
set(browse_app "${CMAKE_CURRENT_BINARY_DIR}/cli_browse_app")
file(REMOVE_RECURSE "${browse_app}")
string(ASCII 239 187 191 utf8_mark)
file(WRITE "${browse_app}/自定义暴雨强度公式.txt" "${utf8_mark}// 测试\r\n50001|新省|新市|4369|2001|0.811||8|0.711\r\n")
run_cli(0 cities 新省 --app-dir "${browse_app}")
if(NOT cli_out STREQUAL "新市\n")
  message(FATAL_ERROR "cities does not read the custom formula file: ${cli_out}")
endif()
run_cli(0 formulas 新省 新市 --app-dir "${browse_app}")
if(NOT cli_out MATCHES "^公式一 自定义\t")
  message(FATAL_ERROR "formulas does not list the custom formula: ${cli_out}")
endif()
file(REMOVE_RECURSE "${browse_app}")
# The formula as a picture: PNG, JPEG and BMP by the name's extension; an
# unwritable place fails with the reason and leaves nothing.
set(picture_dir "${CMAKE_CURRENT_BINARY_DIR}/cli_pictures")
file(REMOVE_RECURSE "${picture_dir}")
file(MAKE_DIRECTORY "${picture_dir}")
foreach(ext_magic "png;89504e47" "jpg;ffd8ff" "bmp;424d")
  list(GET ext_magic 0 ext)
  list(GET ext_magic 1 magic)
  run_cli(0 picture 北京 北京 --out "${picture_dir}/x.${ext}")
  file(READ "${picture_dir}/x.${ext}" head LIMIT 4 HEX)
  if(NOT head MATCHES "^${magic}")
    message(FATAL_ERROR "picture --out x.${ext} wrote ${head}")
  endif()
endforeach()
run_cli(1 picture 北京 北京 --out "${picture_dir}/missing/x.png")
if(NOT cli_err MATCHES "出错：" OR EXISTS "${picture_dir}/missing/x.png")
  message(FATAL_ERROR "picture does not report an unwritable path: ${cli_err}")
endif()
file(REMOVE_RECURSE "${picture_dir}")
# "--" ends the options of every command: what follows is taken as it stands.
run_cli(0 eval -- 2)
if(NOT cli_out STREQUAL "2\n")
  message(FATAL_ERROR "eval -- 2 does not print 2: ${cli_out}${cli_err}")
endif()
run_cli(1 eval -- --help)
run_cli(0 calc --P 5 -- 北京 北京)
if(NOT cli_out MATCHES "P = 5年")
  message(FATAL_ERROR "calc --P 5 -- 北京 北京 does not calculate P 5: ${cli_out}${cli_err}")
endif()
run_cli(2 calc 北京 北京 -- --P 5)
# A bad custom line is skipped and reported once; every command still works.
set(bad_app "${CMAKE_CURRENT_BINARY_DIR}/cli_bad_app")
file(REMOVE_RECURSE "${bad_app}")
file(WRITE "${bad_app}/自定义暴雨强度公式.txt" "${utf8_mark}garbage\r\n50001|安徽|合肥|abc|1000|0.5||10|0.7\r\n50002|新省|新市|4369|2001|0.811||8|0.711\r\n")
run_cli(0 calc 北京 北京 --app-dir "${bad_app}")
if(NOT cli_err MATCHES "第1行已跳过：缺少省份" OR NOT cli_err MATCHES "第2行已跳过：公式类型“abc”不是整数")
  message(FATAL_ERROR "calc does not report the skipped lines: ${cli_err}")
endif()
run_cli(0 formulas 新省 新市 --app-dir "${bad_app}")
if(NOT cli_out MATCHES "^公式一 自定义\t")
  message(FATAL_ERROR "the good custom line is not listed beside bad ones: ${cli_out}")
endif()
file(REMOVE_RECURSE "${bad_app}")

# Zero or negative k, F and psi are refused with the parameter named.
foreach(case "--k;-1;流量校正系数k" "--F;0;汇水面积F" "--psi;-0.5;综合径流系数ψ")
  list(GET case 0 option)
  list(GET case 1 value)
  list(GET case 2 name)
  run_cli(1 calc 北京 北京 ${option} ${value})
  if(NOT cli_err MATCHES "出错：\\[${name}\\]必须大于0" OR cli_out MATCHES "L/s")
    message(FATAL_ERROR "calc ${option} ${value} is not refused: ${cli_out}${cli_err}")
  endif()
endforeach()

# Every usage error exits 2 with a message that names it and points to --help.
foreach(case
    "about extra|多余的参数“extra”"
    "provinces --bogus|未知的选项“--bogus”"
    "calc 北京 北京 --P|选项 --P 缺少数值"
    "calc 北京 北京 --P 2 --P 5|选项 --P 只能给出一次"
    "calc 北京 北京 -P 5|未知的选项“-P”"
    "calc 北京|参数不足"
    "cities|缺少参数"
    "formulas 北京 北京 北京|多余的参数“北京”"
    "eval|缺少参数"
    "picture 北京 北京|缺少选项 --out"
    "table 北京 北京 --t|选项 --t 缺少数值"
    "storm 北京 北京|缺少选项 --P"
    "batch a.csv b.csv|多余的参数“b.csv”"
    "delete|缺少参数"
    "modify 50001 --b|选项 --b 缺少数值"
    "update --check now|多余的参数“now”"
    "--help extra|多余的参数“extra”"
    # Words an option parser reads its own way: "=" values and single-dash
    # words are no options here, "-0.5" is a word, "--" ends the options, and
    # of two faults the first one given is named.
    "calc 北京 北京 --P=2|未知的选项“--P=2”"
    "calc 北京 北京 -0.5|多余的参数“-0.5”"
    "about -- --bogus|多余的参数“--bogus”"
    "about --app-dir -- x|选项 --app-dir 缺少数值"
    "calc 北京 北京 --bogus --P 2 --P 3|未知的选项“--bogus”"
    "calc 北京 北京 --P 2 --P 3 --bogus|选项 --P 只能给出一次")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 words)
  list(GET parts 1 expected)
  separate_arguments(words)
  run_cli(2 ${words})
  if(NOT cli_err MATCHES "${expected}" OR NOT cli_err MATCHES "--help")
    message(FATAL_ERROR "nimbrelle-cli ${words}: the usage error is not named: ${cli_err}")
  endif()
endforeach()
run_cli(2)
if(NOT cli_err MATCHES "缺少命令")
  message(FATAL_ERROR "nimbrelle-cli without a command does not say so: ${cli_err}")
endif()
