# The installed layout and the Debian package made from it:
#   bin/quillmark, bin/quillmark-cli, bin/quillmark-vdrive
#   lib/quillmark/libquillmark-vrecorder.so   (found by the program beside ../lib/quillmark)
#   share/applications/quillmark.desktop, share/mime/packages/quillmark.xml
#   share/icons/hicolor/*/apps/quillmark.{png,svg}
if(NOT TARGET quillmark)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS quillmark quillmark-cli quillmark-vdrive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillmark-vrecorder LIBRARY DESTINATION lib/quillmark)

set(QMK_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/src/app/desktop)
set(QMK_ICON_DIR ${CMAKE_SOURCE_DIR}/src/app/resources)
install(FILES ${QMK_DESKTOP_DIR}/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QMK_DESKTOP_DIR}/quillmark.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size 16 32 48 64 128 256)
  install(FILES ${QMK_ICON_DIR}/quillmark-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quillmark.png)
endforeach()
install(FILES ${QMK_ICON_DIR}/quillmark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disc burning: data discs, audio CDs and ISO images")
set(CPACK_PACKAGE_CONTACT "Quillmark developers <dev@quillmark.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FFmpeg is opened at run time, so dpkg-shlibdeps cannot see it; the package
# names carry the major versions the program was built against.
pkg_check_modules(QMK_FFMPEG_RUNTIME REQUIRED libavformat libavcodec libavutil libswresample)
set(qmk_ffmpeg_packages "")
foreach(module libavformat libavcodec libavutil libswresample)
  string(REGEX MATCH "^[0-9]+" major "${QMK_FFMPEG_RUNTIME_${module}_VERSION}")
  list(APPEND qmk_ffmpeg_packages "${module}${major}")
endforeach()
list(JOIN qmk_ffmpeg_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
