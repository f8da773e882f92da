# Installing Quorvane as a desktop program: the binary, its application-menu entry, its icons
# and its AppStream description under the usual prefixes, and a Debian package of the same
# tree made by CPack (`cpack -G DEB` in the build folder; tools/package.sh does both steps).
#
# The installed program needs nothing from the build or source tree: its pages, scripts and
# images are embedded, and install() drops the build tree's RPATH.

include(GNUInstallDirs)

# Folders that install() creates get these permissions whatever the umask, as Debian expects.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QUORVANE_PACKAGE_MAINTAINER "Quorvane developers <packages@quorvane.example>" CACHE STRING
    "Maintainer field of the Debian package (\"Name <address>\")")

# The desktop knows the program by its application identifier: the desktop entry, the
# metainfo file and the icons are named after it, and the window's WM_CLASS carries it.
set(quorvane_app_id "com.quorvane.desktop")
set(quorvane_packaging_dir "${PROJECT_SOURCE_DIR}/packaging/linux")
set(quorvane_generated_dir "${PROJECT_BINARY_DIR}/packaging")
set(quorvane_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane")

if(TARGET quorvane)
  install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (CPack's, `cmake --install --strip`) strips as Debian's packaging does:
  # without the compiler's .comment and .note sections, which nothing at run time reads.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              --strip-unneeded
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(FILES "${quorvane_packaging_dir}/${quorvane_app_id}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES "${quorvane_packaging_dir}/${quorvane_app_id}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
# The entry is D-Bus activatable: the session bus starts the program by this file when a
# launcher asks for the application (or one of its actions) while it is not running. Its
# Exec is the installed program's full path, which only the install step knows (CPack
# installs under its own prefix).
install(CODE "
  set(QUORVANE_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane\")
  set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/dbus-1/services/${quorvane_app_id}.service\")
  message(STATUS \"Installing: \${service}\")
  configure_file(\"${quorvane_packaging_dir}/${quorvane_app_id}.service.in\" \"\${service}\" @ONLY)
  file(CHMOD \"\${service}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")

# One PNG per size that resources/generate_icons.py draws, each in the icon theme's folder
# for its size.
file(GLOB quorvane_icons CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/icons/*x*.png")
if(NOT quorvane_icons)
  message(FATAL_ERROR "resources/icons holds no application icons; run resources/generate_icons.py")
endif()
foreach(icon IN LISTS quorvane_icons)
  get_filename_component(size "${icon}" NAME_WE)
  install(FILES "${icon}" RENAME "${quorvane_app_id}.png"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}/apps)
  # The same tree beside the program in a build, where it looks first.
  configure_file("${icon}" "${PROJECT_BINARY_DIR}/icons/hicolor/${size}/apps/${quorvane_app_id}.png" COPYONLY)
endforeach()

# The tray icon as the theme's symbolic icon, which the desktop colours to its panel. A build
# keeps the same tree beside the program, where it looks first.
set(quorvane_tray_symbolic "${quorvane_app_id}-tray-symbolic.svg")
install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/tray-symbolic.svg" RENAME "${quorvane_tray_symbolic}"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/symbolic/apps)
configure_file("${PROJECT_SOURCE_DIR}/resources/icons/tray-symbolic.svg"
               "${PROJECT_BINARY_DIR}/icons/hicolor/symbolic/apps/${quorvane_tray_symbolic}" COPYONLY)

# Debian's documentation files: the copyright notice as it is, the changelog and the manual
# page compressed the way Debian policy asks (gzip -9, no name or time stamp inside).
configure_file("${quorvane_packaging_dir}/changelog.in" "${quorvane_generated_dir}/changelog" @ONLY)
configure_file("${quorvane_packaging_dir}/quorvane.1.in" "${quorvane_generated_dir}/quorvane.1" @ONLY)
find_program(QUORVANE_GZIP gzip REQUIRED)
set(quorvane_compressed_docs)
foreach(name changelog quorvane.1)
  add_custom_command(OUTPUT "${quorvane_generated_dir}/${name}.gz"
    COMMAND ${QUORVANE_GZIP} -9 -n -f -k "${quorvane_generated_dir}/${name}"
    DEPENDS "${quorvane_generated_dir}/${name}"
    COMMENT "Compressing ${name} for installation")
  list(APPEND quorvane_compressed_docs "${quorvane_generated_dir}/${name}.gz")
endforeach()
add_custom_target(quorvane_install_docs ALL DEPENDS ${quorvane_compressed_docs})
install(FILES "${quorvane_packaging_dir}/copyright" "${quorvane_generated_dir}/changelog.gz"
        DESTINATION ${quorvane_doc_dir})
install(FILES "${quorvane_generated_dir}/quorvane.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ----- The Debian package ------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A package never carries debugging symbols or the build tree's paths inside them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "desktop program for the hosted Quorvane application\n\
Quorvane opens the hosted Quorvane web application in one native window, sized\n\
to the monitor it starts on, with an icon in the status area whose menu leads\n\
straight to the application's sections. Links to other sites open in the\n\
default web browser.")
# Runtime dependencies from the libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The system opener for external links is a program, not a library shlibdeps could see.
if(QUORVANE_OPENER_PROGRAM STREQUAL "/usr/bin/xdg-open")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
endif()
include(CPack)
