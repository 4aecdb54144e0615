# Installs the build into a staging folder (DESTDIR) under the prefix /usr and checks that every file lands
# where a desktop looks for it, that the files name each other correctly (the desktop entry's program and
# icon, the metadata's desktop entry and programs, the help page's style sheet), that the icons have the
# sizes of their folders, that the installed command line program runs, that the manual pages and the
# copyright and changelog files are there as Debian wants them, and that nothing else is installed.
#
# cmake -DBUILD_DIR=... -DSTAGE=... -DBINDIR=bin -DDATADIR=share -DMANDIR=share/man
#       -DDOCDIR=share/doc/tarvello -DVERSION=2.1 -DPROGRAMS="tarvello;tarvello-convert"
#       -DMANUAL_PAGES="tarvello;tarvello-convert"
#       -DICON_SIZES="16;32;..." -DAPPSTREAM_ID=... -P install_layout.cmake
cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                        --prefix /usr
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}${errors}")
endif()

set(root "${STAGE}/usr")
set(bin "${root}/${BINDIR}")
set(share "${root}/${DATADIR}")
set(expected "")
macro(expect path)
  list(APPEND expected "${path}")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    file(RELATIVE_PATH shown "${STAGE}" "${path}")
    problem("missing: /${shown}")
  endif()
endmacro()

# The programs, executable; the command line program runs from where it was installed.
foreach(program IN LISTS PROGRAMS)
  expect("${bin}/${program}")
  execute_process(COMMAND test -x "${bin}/${program}" RESULT_VARIABLE not_executable)
  if(not_executable)
    problem("not executable: ${BINDIR}/${program}")
  endif()
endforeach()
if("tarvello-convert" IN_LIST PROGRAMS AND EXISTS "${bin}/tarvello-convert")
  execute_process(COMMAND "${bin}/tarvello-convert" --help RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT status EQUAL 0 OR NOT output MATCHES "tarvello-convert")
    problem("the installed tarvello-convert --help fails (${status}): ${errors}")
  endif()
endif()

# The help page, where the program looks for it (../share/tarvello/help beside bin/), with what it links to.
set(help "${share}/tarvello/help")
expect("${help}/index.html")
file(GLOB_RECURSE help_sources RELATIVE "${SOURCE_DIR}/help" "${SOURCE_DIR}/help/*")
foreach(file IN LISTS help_sources)
  expect("${help}/${file}")
endforeach()
if(EXISTS "${help}/index.html")
  file(READ "${help}/index.html" page)
  string(REGEX MATCHALL "(href|src)=\"[^\"#:]+\"" links "${page}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^(href|src)=\"([^\"]+)\"$" "\\2" target "${link}")
    if(NOT EXISTS "${help}/${target}")
      problem("the help page links to ${target}, which is not installed beside it")
    endif()
  endforeach()
endif()

# The desktop entry: its program and its icon are installed.
set(desktop "${share}/applications/tarvello.desktop")
expect("${desktop}")
if(EXISTS "${desktop}")
  file(STRINGS "${desktop}" exec_line REGEX "^Exec=")
  file(STRINGS "${desktop}" icon_line REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]+).*$" "\\1" exec_program "${exec_line}")
  string(REGEX REPLACE "^Icon=" "" icon_name "${icon_line}")
  if(NOT exec_program STREQUAL "tarvello")
    problem("the desktop entry starts '${exec_program}', not tarvello")
  endif()
  if(NOT icon_name STREQUAL "tarvello")
    problem("the desktop entry's icon is '${icon_name}', not tarvello")
  endif()
endif()

# The icons: one PNG per size, of that size, and the scalable picture.
foreach(size IN LISTS ICON_SIZES)
  set(icon "${share}/icons/hicolor/${size}x${size}/apps/tarvello.png")
  expect("${icon}")
  if(EXISTS "${icon}")
    file(READ "${icon}" signature LIMIT 8 HEX)
    file(READ "${icon}" header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 width_hex)
    string(SUBSTRING "${header}" 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
      problem("${size}x${size}/apps/tarvello.png is no ${size} x ${size} PNG picture (${width} x ${height})")
    endif()
  endif()
endforeach()
expect("${share}/icons/hicolor/scalable/apps/tarvello.svg")

# The AppStream metadata, named after its component id, naming the installed desktop entry and programs.
set(metainfo "${share}/metainfo/${APPSTREAM_ID}.metainfo.xml")
expect("${metainfo}")
if(EXISTS "${metainfo}")
  file(READ "${metainfo}" metadata)
  if(NOT metadata MATCHES "<id>${APPSTREAM_ID}</id>")
    problem("the metadata's component id is not ${APPSTREAM_ID}")
  endif()
  string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]+)</launchable>" launchable "${metadata}")
  if(NOT CMAKE_MATCH_1 OR NOT EXISTS "${share}/applications/${CMAKE_MATCH_1}")
    problem("the metadata launches '${CMAKE_MATCH_1}', which is no installed desktop entry")
  endif()
  string(REGEX MATCHALL "<binary>[^<]+</binary>" binaries "${metadata}")
  foreach(binary IN LISTS binaries)
    string(REGEX REPLACE "</?binary>" "" binary "${binary}")
    if(NOT binary MATCHES "^(tarvello|tarvello-convert)$")
      problem("the metadata provides '${binary}', which is no program of this project")
    endif()
  endforeach()
  foreach(program IN LISTS PROGRAMS)
    if(NOT metadata MATCHES "<binary>${program}</binary>")
      problem("the metadata does not name the installed program ${program}")
    endif()
  endforeach()
endif()

# The manual pages, compressed: each names its program in its title.
foreach(page IN LISTS MANUAL_PAGES)
  set(manual "${root}/${MANDIR}/man1/${page}.1.gz")
  expect("${manual}")
  if(EXISTS "${manual}")
    execute_process(COMMAND gzip -dc "${manual}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
    string(TOUPPER "${page}" title)
    string(REPLACE "-" "\\\\?-" title "${title}")
    if(NOT status EQUAL 0 OR NOT text MATCHES "(^|\n)\\.TH \"?${title}\"? \"?1\"? ")
      problem("${MANDIR}/man1/${page}.1.gz is no compressed manual page of ${page} in section 1: "
              "${status} ${errors}")
    endif()
  endif()
endforeach()

# The copyright file in Debian's machine-readable format, and the changelog, compressed, whose latest entry
# is this version.
set(copyright "${root}/${DOCDIR}/copyright")
expect("${copyright}")
if(EXISTS "${copyright}")
  file(STRINGS "${copyright}" format LIMIT_COUNT 1)
  if(NOT format STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    problem("the copyright file starts '${format}', not with the format of Debian's copyright files")
  endif()
endif()
set(changelog "${root}/${DOCDIR}/changelog.gz")
expect("${changelog}")
if(EXISTS "${changelog}")
  execute_process(COMMAND gzip -dc "${changelog}" RESULT_VARIABLE status OUTPUT_VARIABLE text)
  if(NOT status EQUAL 0 OR NOT text MATCHES "^tarvello \\(${VERSION}\\) ")
    problem("changelog.gz is no compressed changelog whose latest entry is tarvello ${VERSION}")
  endif()
endif()

# Nothing beyond these files is installed.
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${STAGE}/*")
foreach(file IN LISTS installed)
  if(NOT file IN_LIST expected)
    file(RELATIVE_PATH shown "${STAGE}" "${file}")
    problem("not expected in an installation: /${shown}")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The installation under ${STAGE} is not as it should be:\n${problems}")
endif()
message(STATUS "Installed as expected under ${STAGE}/usr")
