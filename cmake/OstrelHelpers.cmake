# Fails the configuration when TARGET links, directly or through any library it links, one of
# the FORBIDDEN targets. Keeps a layer honest about what it depends on.
function(ostrel_forbid_links target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        # Generator expressions such as $<LINK_ONLY:X> name X.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        foreach(forbidden IN LISTS ARGN)
          get_target_property(forbidden_aliased ${forbidden} ALIASED_TARGET)
          if(link STREQUAL forbidden OR (forbidden_aliased AND link STREQUAL forbidden_aliased))
            message(FATAL_ERROR "${target} must not link ${forbidden} (reached through ${current})")
          endif()
        endforeach()
        list(APPEND pending ${link})
      endforeach()
    endforeach()
  endwhile()
endfunction()

# Adds one Qt Test program and its CTest test:
#   ostrel_add_test(NAME SOURCES file... LIBS target... [ENVIRONMENT VAR=value...])
# Every test links the shared test support; LIBS names what else it needs. The test belongs to
# the suite of the folder its first source is in (core, devserver, gui, app): labelled with it
# for `ctest -L`, and built by the target ostrel_tests_<suite>.
function(ostrel_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;ENVIRONMENT")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ostrel_test_support ${arg_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  list(GET arg_SOURCES 0 first)
  string(REGEX REPLACE "/.*" "" suite "${first}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${arg_ENVIRONMENT}"
    TIMEOUT 300
    LABELS ${suite})
  if(NOT TARGET ostrel_tests_${suite})
    add_custom_target(ostrel_tests_${suite})
  endif()
  add_dependencies(ostrel_tests_${suite} ${name})
endfunction()
