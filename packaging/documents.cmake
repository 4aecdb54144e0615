# The documents an installation carries beside the programs: a manual page for each program, and the
# copyright file and changelog where Debian looks for them. Everything is made in the build tree; only the
# sources are committed (tarvello.1.in, tarvello-convert.h2m, copyright, changelog).
#
# What the Debian package cannot do without and is missing here goes into TARVELLO_PACKAGE_PROBLEMS: an
# installation goes ahead without it, but the package refuses to be made (debian_package.cmake).
set(TARVELLO_PACKAGE_PROBLEMS "")
set(manual_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(manual_destination ${CMAKE_INSTALL_MANDIR}/man1)
set(manual_pages "")

# Copies a page into the manual folder and compresses it as Debian wants it: the most, and without the
# name and time of the file, so that the same page gives the same bytes.
function(tarvello_compress_manual_page page)
  cmake_path(GET page FILENAME name)
  add_custom_command(OUTPUT ${manual_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${manual_dir}/${name}
      COMMAND gzip -9 --no-name --force ${manual_dir}/${name}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
endfunction()

# The window's page is written by hand; only its version comes from the build.
if(TARGET tarvello)
  configure_file(tarvello.1.in ${manual_dir}/source/tarvello.1 @ONLY)
  tarvello_compress_manual_page(${manual_dir}/source/tarvello.1)
  list(APPEND manual_pages ${manual_dir}/tarvello.1.gz)
endif()

# tarvello-convert's page is its --help, laid out by help2man (through help_for_manual.sh, which gives it
# the synopsis in the form it reads), with the examples and references of tarvello-convert.h2m. The
# version is given, not asked for: --version binds the media libraries, which a build machine need not be
# able to do. The program may be a sanitizer build, whose leak report at the end is not the page.
if(TARGET tarvello-convert)
  find_program(TARVELLO_HELP2MAN help2man)
  if(TARVELLO_HELP2MAN)
    add_custom_command(OUTPUT ${manual_dir}/source/tarvello-convert.1
        COMMAND ${CMAKE_COMMAND} -E make_directory ${manual_dir}/source
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                ${TARVELLO_HELP2MAN} --no-info --section=1
                "--name=convert video and sound files with the profiles of Tarvello Video Converter"
                "--version-string=tarvello-convert ${PROJECT_VERSION}"
                --include=${CMAKE_CURRENT_SOURCE_DIR}/tarvello-convert.h2m
                --output=${manual_dir}/source/tarvello-convert.1
                "sh ${CMAKE_CURRENT_SOURCE_DIR}/help_for_manual.sh $<TARGET_FILE:tarvello-convert>"
        DEPENDS tarvello-convert ${CMAKE_CURRENT_SOURCE_DIR}/tarvello-convert.h2m
                ${CMAKE_CURRENT_SOURCE_DIR}/help_for_manual.sh
        COMMENT "Making the manual page of tarvello-convert from its --help"
        VERBATIM)
    tarvello_compress_manual_page(${manual_dir}/source/tarvello-convert.1)
    list(APPEND manual_pages ${manual_dir}/tarvello-convert.1.gz)
  else()
    message(WARNING "help2man is not installed (Debian package help2man): tarvello-convert gets no manual "
                    "page, and the Debian package cannot be made")
    list(APPEND TARVELLO_PACKAGE_PROBLEMS "help2man is not installed (Debian package help2man)")
  endif()
endif()

if(manual_pages)
  add_custom_target(tarvello_manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION ${manual_destination})
endif()

# The licence and the release history.
install(FILES copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/changelog
            ${CMAKE_CURRENT_BINARY_DIR}/changelog
    COMMAND gzip -9 --no-name --force ${CMAKE_CURRENT_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(tarvello_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
