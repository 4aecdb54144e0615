# The Debian package: `cmake --build build --target package` makes build/tarvello_VERSION_ARCH.deb with CPack,
# holding what `cmake --install build --prefix /usr` lays out, the programs stripped.
#
# Its dependencies come from two places. dpkg-shlibdeps reads the libraries the programs are linked with
# (Qt, the C++ runtime, xcb) from the binaries. The media libraries are not among them: runtime/ opens them
# by their sonames at run time, so they are named here, one package for each soname the program opens. The
# versions are the oldest whose symbols cover every entry point the program binds: the FFmpeg 5.1 headers
# the program is built with, and SDL 2.0.16 (SDL_TLSCleanup). libavdevice is not among them: no part of the
# program loads it.

# Debian's package for each media library runtime/library_loader.cpp opens by its soname.
set(TARVELLO_RUNTIME_LIBRARY_PACKAGES
    "libavcodec59 (>= 7:5.1)"
    "libavformat59 (>= 7:5.1)"
    "libavutil57 (>= 7:5.1)"
    "libavfilter8 (>= 7:5.1)"
    "libswscale6 (>= 7:5.1)"
    "libswresample4 (>= 7:5.1)"
    "libsdl2-2.0-0 (>= 2.0.16)"
    # The AMR-NB encoder of the first-run profile (3GP) and its kin.
    "libopencore-amrnb0")
list(JOIN TARVELLO_RUNTIME_LIBRARY_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The window on a Wayland session without going through XWayland; "Open Help File" and the links of the
# About window open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The changelog's latest entry names the version being packaged and its maintainer: they must be this
# build's version, and the package takes its maintainer from there.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/changelog changelog_heading LIMIT_COUNT 1)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/changelog changelog_trailer REGEX "^ -- ")
list(GET changelog_trailer 0 changelog_trailer)
string(REGEX REPLACE "^tarvello \\(([^)]+)\\).*$" "\\1" changelog_version "${changelog_heading}")
string(REGEX REPLACE "^ -- (.+>)  .*$" "\\1" CPACK_DEBIAN_PACKAGE_MAINTAINER "${changelog_trailer}")
if(NOT changelog_version STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog's latest entry is version '${changelog_version}', the project's "
                  "version is ${PROJECT_VERSION}: add an entry for it before making the package")
  list(APPEND TARVELLO_PACKAGE_PROBLEMS
       "packaging/changelog has no entry for version ${PROJECT_VERSION} (its latest is ${changelog_version})")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvello Software")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tarvello.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video and sound converter for the desktop and the command line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvello Video Converter turns video and sound files into other formats.
Put the files into a list, pick one of more than sixty output profiles (MP4,
MKV, WebM, AVI, MOV, 3GP, GIF, MP3, AAC, FLAC, Opus and profiles for phones,
players, game consoles and discs), adjust the quality, picture size, frame
rate, bit rates, sampling rate, channels, letterbox and volume, and every
checked file is converted in turn. A preview panel plays the selected file
with its sound.

The command line program tarvello-convert converts with the same profiles
and choices from a terminal, on machines without a display too.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Checked when the package is made: what was missing at configure time, and the tools that find the
# dependencies, without which CPack would make a package that depends on nothing.
set(CPACK_TARVELLO_PACKAGE_PROBLEMS "${TARVELLO_PACKAGE_PROBLEMS}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/package_checks.cmake)

include(CPack)
