# Writes the program's manual page, section 1, from what the program itself prints for --help
# and --version, compressed as Debian wants it (gzip -9n: no name, no time stamp).
#   cmake -DPROGRAM=path -DOUTPUT=name.1.gz -DDATE=YYYY-MM-DD -P OstrelManPage.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable PROGRAM OUTPUT DATE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "OstrelManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

foreach(option help version)
  execute_process(COMMAND "${PROGRAM}" --${option}
                  OUTPUT_VARIABLE ${option} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --${option} ended with ${status}")
  endif()
endforeach()
string(STRIP "${version}" version)
get_filename_component(name "${PROGRAM}" NAME)

# Roff: a backslash is written as \e, a dash as \-, and a line may not begin with . or '.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help: "Usage: ...", the description, a blank line, "Options:", then one line per option
# with its names, two or more blanks, and what it does.
string(REPLACE "\n" ";" lines "${help}")
set(description "")
set(options "")
set(section usage)
foreach(line IN LISTS lines)
  if(line MATCHES "^Usage:")
    set(section description)
  elseif(line MATCHES "^Options:")
    set(section options)
  elseif(section STREQUAL "description" AND NOT line STREQUAL "")
    string(APPEND description "${line} ")
  elseif(section STREQUAL "options" AND line MATCHES "^ +(-[^ ].*[^ ])   *([^ ].*)$")
    set(names "${CMAKE_MATCH_1}")
    set(what "${CMAKE_MATCH_2}")
    string(REPLACE ", " ";" names "${names}")
    set(bold "")
    foreach(option IN LISTS names)
      roff("${option}" option)
      if(bold)
        string(APPEND bold ", ")
      endif()
      string(APPEND bold "\\fB${option}\\fR")
    endforeach()
    roff("${what}" what)
    string(APPEND options ".TP\n${bold}\n${what}\n")
  endif()
endforeach()
string(STRIP "${description}" description)
if(description STREQUAL "" OR options STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help printed no description or no options:\n${help}")
endif()
roff("${description}" description_roff)
roff("${version}" version_roff)
string(TOUPPER "${name}" title)
roff("${title}" title)
roff("${name}" name_roff)
# The name line says what the program does in a few words, beginning in lower case.
string(SUBSTRING "${description_roff}" 0 1 first)
string(SUBSTRING "${description_roff}" 1 -1 rest)
string(TOLOWER "${first}" first)
string(REGEX REPLACE "\\.$" "" rest "${rest}")

file(WRITE "${OUTPUT}.tmp" ".TH ${title} 1 \"${DATE}\" \"${version_roff}\" \"User Commands\"
.SH NAME
${name_roff} \\- ${first}${rest}
.SH SYNOPSIS
.B ${name_roff}
[\\fIoptions\\fR]
.SH DESCRIPTION
${description_roff}
.SH OPTIONS
${options}.PP
The options that Qt reads itself are accepted as well and passed on to it, for example
\\fB\\-platform\\fR \\fIname\\fR, \\fB\\-style\\fR \\fIname\\fR and \\fB\\-reverse\\fR.
Any other option or argument is refused with exit status 2.
")
file(REMOVE "${OUTPUT}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(RENAME "${OUTPUT}.tmp" "${plain}")
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} ended with ${status}")
endif()
