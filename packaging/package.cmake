# What a package holds beyond the programs and man pages, and the Debian
# package itself (CPack's DEB generator; scripts/package drives it).
# The install rules serve `cmake --install` too.

set(TILEPEEK_PACKAGE_MAINTAINER "tilepeek developers <tilepeek@example.org>"
    CACHE STRING "The package's Maintainer field and its changelog's signer")

# One completion script, reached by each program's name: bash-completion
# loads completions/NAME when NAME is first completed.
set(tilepeek_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion.bash
        DESTINATION ${tilepeek_completions} RENAME tilepeek)
foreach(program IN ITEMS tilepeek-export tilepeek-import tilepeek-mkrom)
  install(CODE "file(CREATE_LINK tilepeek
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${tilepeek_completions}/${program}\"
    SYMBOLIC)")
endforeach()

# A changelog in Debian's format, from the version alone; its date honours
# SOURCE_DATE_EPOCH (scripts/package sets it to the last commit's).
string(TIMESTAMP tilepeek_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
# The catalogue format and its schema, which the man pages name there.
install(FILES README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog
              docs/catalogue-format.md docs/catalogue.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilepeek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tilepeek_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TILEPEEK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/tidy_staged.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "sprite viewer and ripping tools for one SNES cartridge image")
# The body; CPack puts the summary first, indents each line by one space
# and marks empty ones. Lines it indents by two are shown as they are.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tilepeek shows the 1144 sprites of one particular Super Nintendo"
  "cartridge image, 40 a page, each under its number in a built-in"
  "catalogue. Every page is decoded from the image as it is drawn: 4-bit"
  "planar 8x8 tiles coloured by 16-colour palettes of 15-bit BGR words."
  ""
  "The tools around the viewer work without a display:"
  " * tilepeek-export rips sprites as indexed PNG files, contact sheets,"
  "   the viewer's pages and the palettes (GIMP and JASC), and shows what"
  "   a second image or an IPS or BPS patch changes, sprite by sprite"
  " * tilepeek-import writes edited sprites and palettes back, as a new"
  "   image and as IPS and BPS patches"
  " * tilepeek-mkrom makes synthetic images for demos and tests"
  ""
  "The cartridge image itself is not included.")
include(CPack)

# The man pages' SYNOPSIS and OPTIONS and the completion's tables, made
# from each program's option table: `option_docs write SOURCE_DIR` writes
# them into the checked-in files, and the option_docs test checks that
# they are as the tables make them.
add_executable(option_docs ${CMAKE_CURRENT_LIST_DIR}/option_docs.cpp)
target_link_libraries(option_docs PRIVATE tilepeek_shell
                      tilepeek_export_commands tilepeek_import_run
                      tilepeek_mkrom_table)

# The completion against the programs' own --help and parsers.
if(TILEPEEK_TESTS)
  add_test(NAME option_docs
           COMMAND option_docs check ${PROJECT_SOURCE_DIR})
  add_test(NAME bash_completion
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/completion_test.bash
                   ${CMAKE_CURRENT_LIST_DIR}/completion.bash
                   $<TARGET_FILE_DIR:tilepeek-export> ${PROJECT_VERSION}
                   $<TARGET_FILE:option_docs>)
  # The man pages, warning-free for groff and mandoc alike.
  file(GLOB tilepeek_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  add_test(NAME man_pages
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/man_pages_test.bash
                   ${tilepeek_man_pages})
endif()
