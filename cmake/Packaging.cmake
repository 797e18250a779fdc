# The installed layout and the Debian package made from it:
#   bin/quillmark, bin/quillmark-cli, bin/quillmark-vdrive
#   lib/quillmark/libquillmark-vrecorder.so   (the programs look in ../lib/quillmark)
#   share/applications/quillmark.desktop, quillmark-burn-image.desktop (ISO images)
#   share/mime/packages/quillmark.xml, share/metainfo/org.quillmark.quillmark.metainfo.xml
#   share/icons/hicolor/*/apps/quillmark.{png,svg}
#   share/man/man1/*.1.gz, share/bash-completion/completions/quillmark-{cli,vdrive}
#   share/kio/servicemenus/ (Dolphin), share/nemo/actions/ (Nemo): "Burn with Quillmark"
#   share/doc/quillmark/copyright, changelog.gz
if(NOT TARGET quillmark)
  return()
endif()

include(GNUInstallDirs)
# Two packages: quillmark (everything below, programs stripped) and
# quillmark-dbgsym (their debug information, found by build id).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
install(TARGETS quillmark quillmark-cli quillmark-vdrive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private plugin, opened by path: no soname, no ldconfig.
install(TARGETS quillmark-vrecorder LIBRARY DESTINATION lib/quillmark)

set(QMK_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/src/app/desktop)
set(QMK_ICON_DIR ${CMAKE_SOURCE_DIR}/src/app/resources)
set(QMK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(QMK_DATA ${CMAKE_INSTALL_DATADIR})
install(FILES ${QMK_DESKTOP_DIR}/quillmark.desktop ${QMK_DESKTOP_DIR}/quillmark-burn-image.desktop
        DESTINATION ${QMK_DATA}/applications)
install(FILES ${QMK_DESKTOP_DIR}/quillmark.xml DESTINATION ${QMK_DATA}/mime/packages)
foreach(size 16 32 48 64 128 256)
  install(FILES ${QMK_ICON_DIR}/quillmark-${size}.png
          DESTINATION ${QMK_DATA}/icons/hicolor/${size}x${size}/apps RENAME quillmark.png)
endforeach()
install(FILES ${QMK_ICON_DIR}/quillmark.svg DESTINATION ${QMK_DATA}/icons/hicolor/scalable/apps)
install(FILES ${QMK_PACKAGING_DIR}/desktop/org.quillmark.quillmark.metainfo.xml DESTINATION ${QMK_DATA}/metainfo)
install(FILES ${QMK_PACKAGING_DIR}/desktop/quillmark-servicemenu.desktop
              ${QMK_PACKAGING_DIR}/desktop/quillmark-servicemenu-image.desktop
        DESTINATION ${QMK_DATA}/kio/servicemenus)
install(FILES ${QMK_PACKAGING_DIR}/desktop/quillmark-burn.nemo_action
              ${QMK_PACKAGING_DIR}/desktop/quillmark-burn-image.nemo_action
        DESTINATION ${QMK_DATA}/nemo/actions)
install(FILES ${QMK_PACKAGING_DIR}/completion/quillmark-cli ${QMK_PACKAGING_DIR}/completion/quillmark-vdrive
        DESTINATION ${QMK_DATA}/bash-completion/completions)
install(FILES ${QMK_PACKAGING_DIR}/debian/copyright DESTINATION ${QMK_DATA}/doc/quillmark)

# Manual pages and the changelog compressed the way Debian wants them: gzip -9
# without a name or time stamp, so the package is reproducible.
find_program(QMK_GZIP gzip REQUIRED)
set(qmk_compressed "")
foreach(page quillmark quillmark-cli quillmark-vdrive)
  set(out ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${QMK_GZIP} -9n -c ${QMK_PACKAGING_DIR}/man/${page}.1 > ${out}
    DEPENDS ${QMK_PACKAGING_DIR}/man/${page}.1 VERBATIM)
  list(APPEND qmk_compressed ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(qmk_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${qmk_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${QMK_GZIP} -9n -c ${QMK_PACKAGING_DIR}/debian/changelog > ${qmk_changelog}
  DEPENDS ${QMK_PACKAGING_DIR}/debian/changelog VERBATIM)
install(FILES ${qmk_changelog} DESTINATION ${QMK_DATA}/doc/quillmark)
add_custom_target(qmk_packaging_files ALL DEPENDS ${qmk_compressed} ${qmk_changelog})

# The changelog's newest entry names the version the package carries.
file(STRINGS ${QMK_PACKAGING_DIR}/debian/changelog qmk_changelog_top LIMIT_COUNT 1)
if(NOT qmk_changelog_top MATCHES "^quillmark \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/debian/changelog does not start with version ${PROJECT_VERSION}")
endif()

# The debug information of each program, as Debian's debuggers look for it:
# lib/debug/.build-id/XX/REST.debug. Taken from the build tree's unstripped
# files; the packaged ones are stripped copies with the same build id.
find_program(QMK_OBJCOPY NAMES objcopy REQUIRED)
find_program(QMK_READELF NAMES readelf REQUIRED)
foreach(target quillmark quillmark-cli quillmark-vdrive quillmark-vrecorder)
  install(CODE "
    execute_process(COMMAND \"${QMK_READELF}\" -n \"$<TARGET_FILE:${target}>\" OUTPUT_VARIABLE notes)
    if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
      message(FATAL_ERROR \"$<TARGET_FILE_NAME:${target}> has no build id\")
    endif()
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    execute_process(COMMAND \"${QMK_OBJCOPY}\" --only-keep-debug --compress-debug-sections
                            \"$<TARGET_FILE:${target}>\" \"\${dir}/\${CMAKE_MATCH_2}.debug\" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \"\${dir}/\${CMAKE_MATCH_2}.debug\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    " COMPONENT debug)
endforeach()
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc\")
  file(CREATE_LINK quillmark \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/quillmark-dbgsym\" SYMBOLIC)
  " COMPONENT debug)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmark developers <dev@quillmark.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillmark.org/")
# dpkg-shlibdeps runs on the programs alone (cmake/PackagingDepends.cmake):
# CPack's own run would also add an ldconfig call to the maintainer scripts
# for the private plugin in /usr/lib/quillmark, which needs none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/PackagingDepends.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} INPUT ${CMAKE_SOURCE_DIR}/cmake/PackagingDepends.cmake.in)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quillmark)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION otherosfs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "disc burning: data discs, audio CDs and ISO images
Quillmark DVD Copy collects files and folders into a compilation, shows how
much of a CD, DVD or Blu-ray disc it fills and writes it as a data disc
(ISO 9660 and Joliet, optional ISO 9660:1999, UDF bridge, El Torito boot
images). It saves and burns ISO images, writes audio CDs disc-at-once from
MP3, FLAC, Ogg, WAV and other audio files, verifies, erases rewritable discs
and continues multisession discs.
.
It talks to drives itself with SCSI MMC commands. A virtual recorder ships as
the default drive, so the program can burn on a machine without an optical
drive. quillmark-cli runs the same jobs from scripts.")
# FFmpeg is opened at run time, so dpkg-shlibdeps cannot see it. Without it
# everything but audio decoding works, hence a recommendation; the package
# names carry the major versions the program was built against.
pkg_check_modules(QMK_FFMPEG_RUNTIME REQUIRED libavformat libavcodec libavutil libswresample)
set(qmk_ffmpeg_packages "")
foreach(module libavformat libavcodec libavutil libswresample)
  string(REGEX MATCH "^[0-9]+" major "${QMK_FFMPEG_RUNTIME_${module}_VERSION}")
  list(APPEND qmk_ffmpeg_packages "${module}${major}")
endforeach()
list(JOIN qmk_ffmpeg_packages ", " qmk_ffmpeg_recommends)
# qt6-wayland: the program as a native Wayland client; shared-mime-info: the
# project file type.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "${qmk_ffmpeg_recommends}, qt6-wayland, shared-mime-info")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME quillmark-dbgsym)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "quillmark (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEBUG_DESCRIPTION
    "debug symbols for quillmark
The debug information of quillmark, quillmark-cli, quillmark-vdrive and the
virtual recorder's library, for debuggers and crash reports.")
include(CPack)
