# Runs when installing: writes the files that name installed programs (the systemd user unit,
# the polkit action, the menu entry, the file managers' actions) straight into the install
# tree, from the prefix of this install (cmake --install --prefix, or the package's /usr). Written there, not in the build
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
        "zembra-backup.desktop.in|${ZEMBRA_DATADIR}/applications/zembra-backup.desktop"
        # "Restore a previous version..." in the file managers. Dolphin reads service menus
        # from share/kio/servicemenus; Nautilus takes scripts only from each user's
        # ~/.local/share/nautilus/scripts, so the script waits in share/zembra-backup for a
        # user to link it there (docs/restoring.md says how).
        "zembra-restore-versions.desktop.in|${ZEMBRA_DATADIR}/kio/servicemenus/zembra-restore-versions.desktop"
        "zembra-restore-versions.nautilus.in|${ZEMBRA_DATADIR}/zembra-backup/nautilus/Restore a previous version...")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 _template)
    list(GET entry 1 _target)
    message(STATUS "Installing: ${_root}/${_target}")
    configure_file("${ZEMBRA_TEMPLATES}/${_template}" "${_root}/${_target}" @ONLY)
    if(_template MATCHES "nautilus")
        file(CHMOD "${_root}/${_target}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_root}/${_target}")
endforeach()
