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
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_main_window import fail, press_opening_dialog, wait_for, walk  # noqa: E402


def relaunch_inside_session():
    if os.environ.get("ZEMBRA_ATSPI_INSIDE") == "1":
        return
    env = dict(os.environ, ZEMBRA_ATSPI_INSIDE="1")
    env.pop("QT_QPA_PLATFORM", None)
    cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    sys.exit(subprocess.call(cmd, env=env))


def main():
    relaunch_inside_session()
    bin_dir = sys.argv[1]
    area = tempfile.mkdtemp(prefix="zembra-atspi-restore-")
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        os.makedirs(os.path.join(area, sub), exist_ok=True)
        env[key] = os.path.join(area, sub)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    for sub in ("src", "dst", "out"):
        os.makedirs(os.path.join(area, sub))
    notes = os.path.join(area, "src", "notes.txt")
    env["ZEMBRA_DRIVES"] = "C:=" + area
    env["ZEMBRA_POWER_STUB"] = os.path.join(area, "power.txt")
    env["ZEMBRA_ELEVATION_STUB"] = os.path.join(area, "elevation.txt")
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
    app = None
    try:
        import pyatspi  # after the bus exists

        wait_for("the accessibility registry",
                 lambda: pyatspi.Registry.getDesktop(0) is not None or None)
        time.sleep(0.5)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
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
        if app is not None:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        launcher.terminate()
        launcher.wait(10)
        xvfb.terminate()
        xvfb.wait(10)
        shutil.rmtree(area, ignore_errors=True)


if __name__ == "__main__":
    main()
