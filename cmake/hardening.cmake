# Debian's hardening flags for everything the program is built from, as dpkg-buildflags gives
# them with every hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack
# protector, format checks, _FORTIFY_SOURCE, a position-independent executable, full RELRO and
# bind-now. Only the hardening flags are taken: the build type keeps choosing optimisation and
# debugging information, and the source paths stay as they are for debuggers. Fuzz builds
# keep their sanitizers' own instrumentation, which _FORTIFY_SOURCE gets in the way of.
option(QUORVANE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)

if(QUORVANE_HARDENING AND NOT QUORVANE_FUZZ)
  if(NOT QUORVANE_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "QUORVANE_HARDENING needs dpkg-buildflags (package dpkg-dev); "
                        "or configure with -DQUORVANE_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${QUORVANE_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(quorvane_hardening_${kind} ${flags})
  endforeach()
  # -Wdate-time is a warning about reproducibility, not hardening; kept, it costs nothing.
  add_compile_options(${quorvane_hardening_CPPFLAGS}
                      "$<$<COMPILE_LANGUAGE:CXX>:${quorvane_hardening_CXXFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:C>:${quorvane_hardening_CFLAGS}>")
  add_link_options(${quorvane_hardening_LDFLAGS})
  # PIE needs nothing here: Debian's compiler builds position-independent executables by
  # default (the package test checks it), and forcing -fPIC on the static libraries would
  # only make their thread-local data slower to reach.
  message(STATUS "Hardening: ${quorvane_hardening_CPPFLAGS} ${quorvane_hardening_CXXFLAGS} ${quorvane_hardening_LDFLAGS}")
endif()
