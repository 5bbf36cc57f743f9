# SPDX-License-Identifier: MIT
# KESBASE_SANITIZE selects the sanitizers of every target of ours: 'address;undefined',
# 'undefined' or 'thread'. Errors never recover, so a finding fails the test that made it.
function(kesbase_apply_sanitizers target)
  if(NOT KESBASE_SANITIZE)
    return()
  endif()
  set(flags "")
  foreach(s IN LISTS KESBASE_SANITIZE)
    list(APPEND flags "-fsanitize=${s}")
    if(s STREQUAL "undefined")
      # gcc's 'undefined' leaves these out; a double converted out of range is a real fault here.
      list(APPEND flags "-fsanitize=float-cast-overflow" "-fno-sanitize-recover=all")
    endif()
  endforeach()
  list(APPEND flags "-fno-omit-frame-pointer")
  target_compile_options(${target} PRIVATE ${flags})
  # The debug checks (WEXAUTIL_ASSERT) run in every sanitizer build, whatever its build type.
  target_compile_definitions(${target} PRIVATE WEXAUTIL_CHECKS=1)
  target_link_options(${target} PRIVATE ${flags})
endfunction()
