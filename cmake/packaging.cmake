# Installing and packaging: the manual pages and the data-file utility join what the build
# installs (the program, its help file, the logo and the dBASE model), and CPack makes a Debian
# package of it all (`cpack -G DEB` in the build directory gives valderons_<version>_<arch>.deb).
# Included at the end of the top CMakeLists.txt, so every target of the build is known here.
include(GNUInstallDirs)

# The manual pages, written by hand in man/, installed compressed as Debian keeps them.
find_program(VALDERON_GZIP gzip)
set(valderon_manual_pages valderon.1 valderon-db.1)
set(valderon_manual_outputs)
foreach(page IN LISTS valderon_manual_pages)
  if(VALDERON_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${VALDERON_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
      COMMENT "Compressing the manual page ${page}")
  else()
    set(out ${CMAKE_SOURCE_DIR}/man/${page})
  endif()
  list(APPEND valderon_manual_outputs ${out})
endforeach()
add_custom_target(valderon-manual ALL DEPENDS ${valderon_manual_outputs})
install(FILES ${valderon_manual_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS valderon-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What Debian asks of every package in its documentation directory: the copyright file (in the
# machine-readable format) and the changelog, compressed as Debian keeps it.
set(valderon_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/valderons)
set(valderon_changelog ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
if(VALDERON_GZIP)
  set(valderon_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${valderon_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
    COMMAND ${VALDERON_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${valderon_changelog}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
    COMMENT "Compressing the changelog")
endif()
add_custom_target(valderon-changelog ALL DEPENDS ${valderon_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${valderon_doc_dir})
install(FILES ${valderon_changelog} DESTINATION ${valderon_doc_dir})

# The Debian package. Its library dependencies are read off the installed programs by
# dpkg-shlibdeps, so they follow what the programs really link (libtermkey, libchafa and the
# picture libraries when they are linked).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME valderons)
set(CPACK_PACKAGE_VENDOR "VALDERONS")
# A placeholder address (the README says so): whoever publishes the package puts theirs here.
set(CPACK_PACKAGE_CONTACT "VALDERONS maintainers <maintainers@valderons.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "baseball card database for the terminal")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "VALDERONS keeps a baseball card collection: player, card company, number,\n"
  "year, price, value, a scanned picture and notes for every card. It browses\n"
  "the collection in a table, edits cards in forms, prints listings and exports\n"
  "them, in a full-screen text-mode program for 80 x 25 terminals. Its data\n"
  "files keep the byte formats of the original DOS program and can be shared\n"
  "by several stations.\n"
  "valderon-db checks, rebuilds, dumps, exports and imports the data files\n"
  "from the command line, finds cards, reports totals and duplicates, and\n"
  "writes the collection as an SQLite database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The tests of the manual pages and the package run the installed tree itself.
if(VALDERON_TESTS AND COMMAND valderon_tests)
  valderon_tests(test_package tests/package)
  if(TARGET test_package)
    target_compile_definitions(test_package PRIVATE
      VALDERON_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VALDERON_BUILD_DIR="${CMAKE_BINARY_DIR}"
      VALDERON_CPACK="${CMAKE_CPACK_COMMAND}" VALDERON_DB="$<TARGET_FILE:valderon-db>")
    target_include_directories(test_package PRIVATE ${CMAKE_SOURCE_DIR})
    add_dependencies(test_package valderon valderon-db valderon-help valderon-manual valderon-changelog)
  endif()
endif()
