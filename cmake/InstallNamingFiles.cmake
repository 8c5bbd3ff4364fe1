# Runs when installing: writes the files that name installed programs (the systemd user unit,
# the polkit action, the menu entry) straight into the install tree, from the prefix of this
# install (cmake --install --prefix, or the package's /usr). Written there, not in the build
# folder, so that installs running side by side (the tests') do not share a file.
# Set before: ZEMBRA_TEMPLATES, ZEMBRA_BINDIR, ZEMBRA_DATADIR, ZEMBRA_UNITDIR.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(ZEMBRA_CLI "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_BINDIR}/zembra-cli")
set(ZEMBRA_BACKUP "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_BINDIR}/zembra-backup")
set(ZEMBRA_INSTALLED_BACKUP "${ZEMBRA_BACKUP}")
set(ZEMBRA_UNIT_FILE "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_UNITDIR}/zembra-scheduler.service")
foreach(entry
        "zembra-scheduler.service.in|${ZEMBRA_UNITDIR}/zembra-scheduler.service"
        "org.zembra.backup.policy.in|${ZEMBRA_DATADIR}/polkit-1/actions/org.zembra.backup.policy"
        "zembra-backup.desktop.in|${ZEMBRA_DATADIR}/applications/zembra-backup.desktop")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 _template)
    list(GET entry 1 _target)
    message(STATUS "Installing: ${_root}/${_target}")
    configure_file("${ZEMBRA_TEMPLATES}/${_template}" "${_root}/${_target}" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_root}/${_target}")
endforeach()
