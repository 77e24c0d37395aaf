# Installing like other Linux tools, and the Debian package made from that:
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS veskan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/veskan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/veskan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veskan/examples)
# The Python module where Debian's python3 looks for packages of any Python 3
# version: lib/python3/dist-packages, whatever the library directory is.
if(TARGET veskan_python)
  set(python_package_dir lib/python3/dist-packages/veskan)
  install(TARGETS veskan_python LIBRARY DESTINATION ${python_package_dir})
  install(FILES ${VESKAN_PYTHON_SOURCES} DESTINATION ${python_package_dir})
  # The program needs no Python; the module needs numpy, its Dask path dask.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
endif()

set(CPACK_PACKAGE_NAME veskan)
set(CPACK_PACKAGE_VENDOR "The VESKAN project")
set(CPACK_PACKAGE_CONTACT "The VESKAN project <veskan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "correlation matrices of EEG scalp-potential maps")
set(CPACK_PACKAGE_DESCRIPTION
    "Computes and shows the matrix of spatial correlations between the scalp-potential maps of two EEG data sets, and draws any pair of frames as interpolated topographic maps, in a desktop window, a terminal or headless.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends comes from the shared libraries the program is linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The installed tree: the program runs from it, and the manual page and the
# desktop entry are where man and the desktop look and pass their checkers.
add_test(NAME install_tree
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_check.sh ${PROJECT_BINARY_DIR}
                 ${PROJECT_BINARY_DIR}/install-check)

# The README's pictures can be made again.
add_test(NAME readme_pictures
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pictures_check.sh $<TARGET_FILE:veskan> ${PROJECT_SOURCE_DIR})
