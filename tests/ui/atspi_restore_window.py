#!/usr/bin/python3
# The restore window through the accessibility bus, as a screen reader reaches it: the desktop
# program is started as the file managers' action starts it (--restore-versions on a file of a
# job's sources); in the restore window the points, the file in the point's tree, its versions,
# the search field and every button are found by the texts they show; OK then asks for the
# output folder, typed into the folder browser, and the newest point is restored there.
#
# Usage: atspi_restore_window.py BIN_DIR
# Runs itself inside a private D-Bus session, on a virtual X display with the accessibility bus,
# in a settings area of its own (see atspi_main_window.py, whose helpers it uses).
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_main_window import (accessible_program, fail, press_opening_dialog,  # noqa: E402
                               relaunch_inside_session, settings_area, start_display, stop_all,
                               wait_for, walk)


def main():
    relaunch_inside_session(__file__)
    bin_dir = sys.argv[1]
    area, env = settings_area("zembra-atspi-restore-", ("src", "dst", "out"))
    notes = os.path.join(area, "src", "notes.txt")
    cli = os.path.join(bin_dir, "zembra-cli")
    subprocess.check_call([cli, "new", "Docs", "--source", "C:\\src", "--to", "C:\\dst"],
                          env=env, stdout=subprocess.DEVNULL)
    for run, text in enumerate(("first", "second version")):
        with open(notes, "w") as f:
            f.write(text)
        os.utime(notes, (1700000000 + run * 100, 1700000000 + run * 100))
        subprocess.check_call([cli, "backup", "Docs"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        time.sleep(1.1)  # the next set gets a name of its own

    helpers = start_display(env)
    app = None
    try:
        import pyatspi  # after the bus exists

        accessible_program(env)
        app = subprocess.Popen([os.path.join(bin_dir, "zembra-backup"), "--restore-versions",
                                notes], env=env)

        def find_app():
            if app.poll() is not None:
                fail("the program ended with status %d" % app.returncode)
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name in ("zembra-backup", "Zembra Backup"):
                    return child
            return None

        accessible_app = wait_for("the program on the accessibility bus", find_app)

        def find(role, name, under=None):
            for node in walk(under or accessible_app):
                try:
                    if (role is None or node.getRole() == role) and name(node.name):
                        return node
                except Exception:
                    continue
            return None

        def named(text):
            return lambda name: name == text

        window = wait_for("the restore window", lambda: find(pyatspi.ROLE_DIALOG,
                                                             named(" Restore")))
        wait_for("the file in the point's tree", lambda: find(None, named("notes.txt"), window))
        for role, text in ((pyatspi.ROLE_PUSH_BUTTON, "OK"), (pyatspi.ROLE_PUSH_BUTTON, "Cancel"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Restore this version..."),
                           (pyatspi.ROLE_PUSH_BUTTON, "Open"),
                           (pyatspi.ROLE_TEXT, "Name or pattern, e.g. *.odt")):
            if find(role, named(text), window) is None:
                names = sorted(set((n.getRoleName(), n.name) for n in walk(window)))
                fail("the restore window has no " + repr(text) + " among " + repr(names))
        # The points and the file's versions speak their runs' times.
        incremental = [n for n in walk(window) if (n.name or "").endswith("(Incremental)")]
        full = [n for n in walk(window) if (n.name or "").endswith("(Full)")]
        if len(incremental) < 2 or len(full) < 2:
            fail("points and versions read %r" % [n.name for n in incremental + full])
        # OK asks for the output folder only now: typed into the folder browser's path field.
        press_opening_dialog(find(pyatspi.ROLE_PUSH_BUTTON, named("OK"), window))
        browser = wait_for("the folder browser",
                           lambda: find(pyatspi.ROLE_DIALOG, named("Choose an output directory")))
        field = wait_for("its path field", lambda: find(pyatspi.ROLE_TEXT, lambda n: True,
                                                        browser))
        field.queryEditableText().setTextContents("C:\\out")
        press_opening_dialog(find(pyatspi.ROLE_PUSH_BUTTON, named("OK"), browser))
        restored = os.path.join(area, "out", "src", "notes.txt")

        def restored_text():
            try:
                with open(restored) as f:
                    return f.read() or None
            except OSError:
                return None

        text = wait_for("the restored file", restored_text)
        if text != "second version":
            fail("the restore wrote " + repr(text))
        print("OK")
    finally:
        stop_all(app, helpers, area)


if __name__ == "__main__":
    main()
