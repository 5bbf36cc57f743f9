# SPDX-License-Identifier: MIT
# A locale with a decimal comma for the test that numbers ignore the process locale
# (TStr.NumbersIgnoreTheProcessLocale), so that it runs on every native build instead of being
# skipped where none is installed. KESBASE_LOCALE_TEST_ENVIRONMENT gets the environment that
# names it to the test: the system's de_DE.UTF-8 when it has one, else the path of the same
# locale compiled by localedef into <build>/locale (the system's locale archive is left as it is, so the build
# needs no root and changes nothing outside its folder). When neither works the variable names
# the reason and the test fails with it. Debian's `locales` package has the sources localedef
# reads.
set(KESBASE_LOCALE_TEST_ENVIRONMENT "")
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()  # the test tries the target C runtime's own names
endif()

set(comma_locale de_DE.UTF-8)
execute_process(COMMAND locale -a OUTPUT_VARIABLE installed_locales ERROR_QUIET RESULT_VARIABLE rc)
if(rc EQUAL 0 AND installed_locales MATCHES "(^|\n)de_DE\\.(UTF-8|utf8)(\n|$)")
  set(KESBASE_LOCALE_TEST_ENVIRONMENT "KESBASE_DECIMAL_COMMA_LOCALE=${comma_locale}")
  return()
endif()

set(reason "")
set(locale_root "${PROJECT_BINARY_DIR}/locale")
find_program(KESBASE_LOCALEDEF localedef)
if(NOT KESBASE_LOCALEDEF)
  set(reason " localedef is not installed (Debian: libc-bin and locales)")
elseif(NOT EXISTS "${locale_root}/${comma_locale}/LC_NUMERIC")
  file(MAKE_DIRECTORY "${locale_root}")
  # localedef exits 1 on mere warnings of the sources; the file it writes decides.
  execute_process(COMMAND "${KESBASE_LOCALEDEF}" -i de_DE -f UTF-8 "${locale_root}/${comma_locale}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT EXISTS "${locale_root}/${comma_locale}/LC_NUMERIC")
    string(STRIP "${err}" err)
    set(reason " localedef -i de_DE -f UTF-8 failed (${rc}: ${err}); Debian's locales package has its sources (scripts/install-deps.sh locales)")
  endif()
endif()
if(reason)
  message(WARNING "No locale with a decimal comma:${reason}")
  set(KESBASE_LOCALE_TEST_ENVIRONMENT "KESBASE_DECIMAL_COMMA_LOCALE=missing:${reason}")
else()
  set(KESBASE_LOCALE_TEST_ENVIRONMENT "KESBASE_DECIMAL_COMMA_LOCALE=${locale_root}/${comma_locale}")
endif()
