#!/usr/bin/python3
# The main window through the accessibility bus, as a screen reader sees it: every job row's
# cells and every toolbar button carry the text they show; a job is selected and Backup pressed
# through AT-SPI alone, and the run's result is read back from the row. Then the options dialog
# is opened, read and cancelled, and the job renamed through the Rename question.
#
# Usage: atspi_main_window.py BIN_DIR
# Runs itself inside a private D-Bus session (dbus-run-session), starts a virtual X display
# (Xvfb, on a display number it picks itself) and the accessibility bus there, and the desktop
# program in a settings area of its own.
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def relaunch_inside_session(script=__file__):
    """Runs `script` again inside a private D-Bus session, unless this is that run."""
    if os.environ.get("ZEMBRA_ATSPI_INSIDE") == "1":
        return
    env = dict(os.environ, ZEMBRA_ATSPI_INSIDE="1")
    env.pop("QT_QPA_PLATFORM", None)
    cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(script)] + sys.argv[1:]
    sys.exit(subprocess.call(cmd, env=env))


def settings_area(prefix, folders):
    """A temporary folder standing for the program's home, settings, data, runtime and
    temporary folders, with `folders` made in it; the environment that points there, with the
    drive C: at the area and the power and elevation stand-ins."""
    area = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        os.makedirs(os.path.join(area, sub), exist_ok=True)
        env[key] = os.path.join(area, sub)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    for sub in folders:
        os.makedirs(os.path.join(area, sub))
    env["ZEMBRA_DRIVES"] = "C:=" + area
    env["ZEMBRA_POWER_STUB"] = os.path.join(area, "power.txt")
    env["ZEMBRA_ELEVATION_STUB"] = os.path.join(area, "elevation.txt")
    return area, env


def start_display(env):
    """A virtual X display on a number it picks itself, and the accessibility bus there; sets
    DISPLAY here and in `env`. Gives the two processes, for stop_all."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        fail("Xvfb did not start")
    env["DISPLAY"] = ":" + number
    os.environ["DISPLAY"] = env["DISPLAY"]
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    return [launcher, xvfb]


def accessible_program(env):
    """Sets `env` for a program that shows itself to the accessibility bus, once its registry
    is up: a program that finds no accessibility bus at its start does not register later."""
    import pyatspi  # after the bus exists

    wait_for("the accessibility registry",
             lambda: pyatspi.Registry.getDesktop(0) is not None or None)
    time.sleep(0.5)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_ACCESSIBILITY"] = "1"
    env["QT_QPA_PLATFORM"] = "xcb"


def stop_all(app, helpers, area):
    """Ends the program (if started), the display's helpers and removes the area."""
    if app is not None:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
    for helper in helpers:
        helper.terminate()
        helper.wait(10)
    shutil.rmtree(area, ignore_errors=True)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, seconds=30.0):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def press_opening_dialog(node):
    # A button that opens a modal dialog answers only when the dialog closes: pressed without
    # waiting for that answer, so the dialog can be read and closed meanwhile.
    def press():
        try:
            node.queryAction().doAction(0)
        except Exception:
            pass
    threading.Thread(target=press, daemon=True).start()


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def main():
    relaunch_inside_session()
    bin_dir = sys.argv[1]
    area, env = settings_area("zembra-atspi-", ("src", "dst"))
    with open(os.path.join(area, "src", "a.txt"), "w") as f:
        f.write("a")
    subprocess.check_call([os.path.join(bin_dir, "zembra-cli"), "new", "Docs", "--source",
                           "C:\\src", "--to", "C:\\dst"], env=env, stdout=subprocess.DEVNULL)

    helpers = start_display(env)
    app = None
    try:
        import pyatspi  # after the bus exists

        accessible_program(env)
        app = subprocess.Popen([os.path.join(bin_dir, "zembra-backup")], env=env)

        def find_app():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name in ("zembra-backup", "Zembra Backup"):
                    return child
            return None

        def find_app_or_say():
            found = find_app()
            if found is None and app.poll() is not None:
                fail("the program ended with status %d" % app.returncode)
            return found

        try:
            accessible_app = wait_for("the program on the accessibility bus", find_app_or_say)
        except SystemExit:
            desktop = pyatspi.Registry.getDesktop(0)
            print("on the bus: " + repr([desktop.getChildAtIndex(i).name
                                         for i in range(desktop.childCount)]), file=sys.stderr)
            raise

        def find(role, name):
            for node in walk(accessible_app):
                try:
                    if node.getRole() == role and node.name == name:
                        return node
                except Exception:
                    continue
            return None

        cell = wait_for("the job row's first cell", lambda: find(pyatspi.ROLE_TABLE_CELL, "Docs"))
        table = cell.parent
        table_iface = table.queryTable()
        row = next(r for r in range(table_iface.nRows)
                   if table_iface.getAccessibleAt(r, 0).name == "Docs")
        shown = [table_iface.getAccessibleAt(row, c).name for c in range(table_iface.nColumns)]
        if shown != ["Docs", "Backup to C:\\dst", "Ready", "Never started"]:
            fail("the row reads " + repr(shown))
        headers = [table_iface.getColumnHeader(c).name for c in range(table_iface.nColumns)]
        if headers != ["Title", "Operation", "Status", "Last Result"]:
            fail("the header reads " + repr(headers))
        # The toolbar shows its captions without the menus' trailing dots, About excepted.
        for name in ("New Job", "Remove", "Settings", "Rename", "Backup", "Restore", "History",
                     "Log", "Options", "About...", "Move Up", "Move Down"):
            if find(pyatspi.ROLE_PUSH_BUTTON, name) is None:
                names = sorted(set((n.getRoleName(), n.name) for n in walk(accessible_app)))
                fail("no button named " + repr(name) + " among " + repr(names))
        for name in ("File", "Edit", "Run", "Tools", "Help"):
            if find(pyatspi.ROLE_MENU, name) is None and \
                    find(pyatspi.ROLE_MENU_ITEM, name) is None:
                fail("no menu named " + repr(name))

        # Select the row through the accessibility bus, then press Backup.
        if not table_iface.addRowSelection(row):
            fail("the row cannot be selected")
        backup = find(pyatspi.ROLE_PUSH_BUTTON, "Backup")
        wait_for("Backup enabled",
                 lambda: backup.getState().contains(pyatspi.STATE_ENABLED) or None)
        backup.queryAction().doAction(0)

        def last_result():
            text = table_iface.getAccessibleAt(row, 3).name
            return text if text.startswith("Finished") else None

        result = wait_for("the run's result in the row", last_result)
        print("row after Backup: " + result)
        if not os.path.exists(os.path.join(area, "dst", "Docs")):
            fail("the backup folder is not there")

        # The options dialog: opened from the toolbar, its pages and controls found by the
        # texts they show, and closed with Cancel, all through the bus.
        press_opening_dialog(find(pyatspi.ROLE_PUSH_BUTTON, "Options"))
        dialog = wait_for("the options dialog",
                          lambda: find(pyatspi.ROLE_DIALOG, " Options") or
                          find(pyatspi.ROLE_FRAME, " Options"))
        for role, name in ((pyatspi.ROLE_PAGE_TAB, "General"), (pyatspi.ROLE_PAGE_TAB, "Logging"),
                           (pyatspi.ROLE_PAGE_TAB, "Exclusions"),
                           (pyatspi.ROLE_CHECK_BOX, "Run the program at user logon"),
                           (pyatspi.ROLE_PUSH_BUTTON, "OK")):
            if find(role, name) is None:
                names = sorted(set((n.getRoleName(), n.name) for n in walk(dialog)))
                fail("the options dialog has no " + repr(name) + " among " + repr(names))
        find(pyatspi.ROLE_PUSH_BUTTON, "Cancel").queryAction().doAction(0)
        wait_for("the options dialog to close",
                 lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING) or None)

        # Rename asks for the new name in a dialog a screen reader can fill in and confirm.
        press_opening_dialog(find(pyatspi.ROLE_PUSH_BUTTON, "Rename"))
        rename = wait_for("the rename dialog", lambda: find(pyatspi.ROLE_DIALOG, " Rename Job"))

        def in_rename(role, name):
            return next((n for n in walk(rename) if n.getRole() == role and n.name == name), None)

        field = wait_for("the rename dialog's field named by its prompt",
                         lambda: in_rename(pyatspi.ROLE_TEXT, "New job name:"))
        field.queryEditableText().setTextContents("Papers")
        in_rename(pyatspi.ROLE_PUSH_BUTTON, "OK").queryAction().doAction(0)
        wait_for("the renamed job's row", lambda: find(pyatspi.ROLE_TABLE_CELL, "Papers"))
        if not os.path.exists(os.path.join(area, "dst", "Papers")):
            fail("the backup folder was not renamed")
        print("OK")
    finally:
        stop_all(app, helpers, area)


if __name__ == "__main__":
    main()
