# The Debian package (scripts/package): what the install rules put under the prefix /usr, with
# the dependencies dpkg-shlibdeps reads off the programs' shared libraries (Qt, libarchive,
# libcurl, ...). libsmbclient is loaded only when a share is first used, so it is recommended,
# not required; so are pkexec (drive images with administrator rights) and the icons and SVG
# support the window's pictures come from.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zembra-backup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zembra Backup developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup program for files, folders and drives")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zembra Backup copies files and folders to an external drive or a network share as a\n"
    "mirror, as full copies, or as full copies followed by incremental ones, and restores\n"
    "them as any run saw them. Its window lives in the notification area and starts the\n"
    "jobs on their schedules. zembra-cli runs them without windows.")
set(CPACK_PACKAGE_CONTACT "The Zembra Backup developers <maintainers@zembra-backup.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zembra-backup.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libsmbclient | libsmbclient0, pkexec, adwaita-icon-theme, libqt6svg6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The install step runs with DESTDIR and the prefix /usr, so that the files made when installing
# (the systemd unit, the polkit action, the menu entry) name /usr, not the packing folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
