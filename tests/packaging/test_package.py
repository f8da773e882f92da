"""Quorvane as a desktop program: the desktop entry and AppStream file pass their validators,
and the Debian package that CPack makes from the build passes lintian, installs into a fresh
root, runs from there against the demo site with the window the desktop expects, and leaves
nothing behind when it is removed.

The package is installed with `dpkg --root` into a temporary folder, never into the machine's
own root. The build folder comes from QUORVANE_BUILD_DIR and the CPack of the CMake that
configured it from QUORVANE_CPACK, which CTest sets.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from quorvane_e2e import TrayHost, Xvfb, run, use_private_activation_environment, wait_until  # noqa: E402

PACKAGING = os.path.join(SOURCE, "packaging", "linux")
DESKTOP_ENTRY = "com.quorvane.desktop.desktop"
METAINFO = "com.quorvane.desktop.metainfo.xml"

def is_cut_word(line):
    """lintian reads the binary's text with strings(1), which cuts some words of the program's
    messages ("is not implemented" after "implemen"): the compiler stores short texts as
    immediate operands of moves, eight bytes at a time, and their last bytes come apart from
    the rest. Such a finding names a word that is the start of its "correction"; the message
    itself is spelled right."""
    found = re.match(r"^I: quorvane: spelling-error-in-binary (\S+) (\S+) \[usr/bin/quorvane\]$", line)
    return bool(found) and found.group(2).startswith(found.group(1))


# What `lintian --pedantic` may report about the package, and why each is no fault.
EXPLAINED = [is_cut_word]


def desktop_entry_findings(path):
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                            timeout=30)
    findings = [line for line in (result.stdout + result.stderr).splitlines() if line.strip()]
    return result.returncode, findings


def read_groups(path):
    groups, group = {}, None
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line.strip("[]")
                groups[group] = {}
            elif group and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                groups[group][key] = value
    return groups


def read_desktop_entry(path):
    return read_groups(path).get("Desktop Entry", {})


# The entry's actions: the tray's items, by the ids the running program takes them by
# (org.freedesktop.Application.ActivateAction) and with the tray's labels.
ACTIONS = [("show", "Show Quorvane"), ("sorvik", "Start Sorvik"), ("ondrel", "Open Ondrel"),
           ("library", "Library"), ("account", "Manage Account"), ("quit", "Quit Quorvane")]


def service_findings(path, program):
    """What is wrong with the D-Bus service file that starts `program` for the entry."""
    groups = read_groups(path)
    service = groups.get("D-BUS Service", {})
    findings = []
    if list(groups) != ["D-BUS Service"]:
        findings.append(f"groups {list(groups)}")
    if service.get("Name") != os.path.basename(path)[:-len(".service")]:
        findings.append(f"Name {service.get('Name')!r} is not the file's name")
    if service.get("Name") != DESKTOP_ENTRY[:-len(".desktop")]:
        findings.append(f"Name {service.get('Name')!r} is not the desktop entry's name")
    if service.get("Exec") != program:
        findings.append(f"Exec {service.get('Exec')!r} is not {program}")
    return findings


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


class DesktopFilesValidate(unittest.TestCase):
    """The files as they are in the source tree."""

    def test_desktop_entry_passes_desktop_file_validate(self):
        # Debian 12's validator knows the entry format up to 1.4: the entry uses only what it
        # knows, and every finding counts.
        status, findings = desktop_entry_findings(os.path.join(PACKAGING, DESKTOP_ENTRY))
        self.assertEqual(findings, [])
        self.assertEqual(status, 0)

    def test_desktop_entry_asks_for_one_main_window(self):
        entry = read_desktop_entry(os.path.join(PACKAGING, DESKTOP_ENTRY))
        self.assertEqual(entry.get("X-GNOME-SingleWindow"), "true")
        self.assertEqual(entry.get("Type"), "Application")

    def test_desktop_entry_actions_are_the_trays_carried_out_over_d_bus(self):
        groups = read_groups(os.path.join(PACKAGING, DESKTOP_ENTRY))
        entry = groups["Desktop Entry"]
        self.assertEqual(entry.get("DBusActivatable"), "true")
        self.assertEqual(entry.get("Actions"), "".join(name + ";" for name, _ in ACTIONS))
        self.assertEqual([(group[len("Desktop Action "):], keys.get("Name"))
                          for group, keys in groups.items() if group.startswith("Desktop Action ")],
                         ACTIONS)
        # The service file the package makes from its template, for a program in /usr/bin.
        with open(os.path.join(PACKAGING, DESKTOP_ENTRY[:-len(".desktop")] + ".service.in")) as file:
            text = file.read().replace("@QUORVANE_INSTALLED_PROGRAM@", "/usr/bin/quorvane")
        made = os.path.join(tempfile.mkdtemp(prefix="quorvane-service-"),
                            DESKTOP_ENTRY[:-len(".desktop")] + ".service")
        self.addCleanup(shutil.rmtree, os.path.dirname(made), True)
        with open(made, "w") as file:
            file.write(text)
        self.assertEqual(service_findings(made, "/usr/bin/quorvane"), [])

    def test_metainfo_passes_appstreamcli_validate(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                                 os.path.join(PACKAGING, METAINFO)],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class DebianPackage(unittest.TestCase):
    """One package per run, made by CPack from the build folder into a temporary folder."""

    @classmethod
    def setUpClass(cls):
        cls.build = os.environ.get("QUORVANE_BUILD_DIR", "")
        if not os.path.isfile(os.path.join(cls.build, "CPackConfig.cmake")):
            raise unittest.SkipTest("QUORVANE_BUILD_DIR does not name a configured build")
        cls.tmp = tempfile.mkdtemp(prefix="quorvane-package-")
        try:
            run([os.environ.get("QUORVANE_CPACK", "cpack"), "--config", os.path.join(cls.build, "CPackConfig.cmake"), "-G", "DEB",
                 "-B", cls.tmp], timeout=600)
            debs = glob.glob(os.path.join(cls.tmp, "*.deb"))
            if len(debs) != 1:
                raise AssertionError(f"cpack made {debs}, not one package")
            cls.deb = debs[0]
        except BaseException:
            shutil.rmtree(cls.tmp, True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).strip()

    # ----- the package as a file --------------------------------------------------------

    def test_lintian_finds_no_errors(self):
        result = subprocess.run(["lintian", "--no-cfg", "--display-info", self.deb], capture_output=True,
                                text=True, timeout=600)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        errors = [line for line in tags if line.startswith("E: ")]
        self.assertEqual(errors, [], result.stdout + result.stderr)
        # The warnings kept are listed in the report of the test run.
        for line in tags:
            print(line, file=sys.stderr)

    def test_lintian_pedantic_finds_only_what_is_explained(self):
        result = subprocess.run(["lintian", "--no-cfg", "--pedantic", "--display-info", self.deb],
                                capture_output=True, text=True, timeout=600)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        unexplained = [line for line in tags if not any(explained(line) for explained in EXPLAINED)]
        self.assertEqual(unexplained, [], result.stdout + result.stderr)

    def test_the_program_is_built_hardened_and_stripped_clean(self):
        program = os.path.join(self.tmp, "unpacked")
        run(["dpkg-deb", "--extract", self.deb, program])
        binary = os.path.join(program, "usr", "bin", "quorvane")
        dynamic = run(["readelf", "--dynamic", binary])
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags: NOW")
        self.assertIn("GNU_RELRO", run(["readelf", "--program-headers", binary]))
        self.assertIn("DYN (Position-Independent Executable file)", run(["readelf", "--file-header", binary]))
        # _FORTIFY_SOURCE: the checking variants of the C library's functions are what it calls.
        self.assertRegex(run(["readelf", "--dyn-syms", "--wide", binary]), r"__\w+_chk@")
        self.assertRegex(run(["readelf", "--dyn-syms", "--wide", binary]), r"__stack_chk_fail@")
        sections = run(["readelf", "--section-headers", "--wide", binary])
        for gone in (".comment", ".symtab", ".debug_info"):
            self.assertNotRegex(sections, r"\s" + re.escape(gone) + r"\s", gone)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "quorvane")
        self.assertEqual(self.field("Version"), "1.0.0")
        self.assertEqual(self.field("Architecture"), run(["dpkg", "--print-architecture"]).strip())
        self.assertEqual(self.field("Section"), "web")
        self.assertEqual(self.field("Maintainer"), os.environ["QUORVANE_PACKAGE_MAINTAINER"])

    def test_depends_names_the_package_of_every_linked_library(self):
        depends = {re.split(r"[\s(]", item.strip())[0]
                   for item in self.field("Depends").split(",") if item.strip()}
        binary = os.path.join(self.build, "quorvane")
        # The libraries the binary asks for by name, each found where the loader finds it.
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                            run(["readelf", "-d", binary]))
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", binary]), re.M))
        for soname in needed:
            # By file name: dpkg may know the library under /lib where ldd says /usr/lib.
            name = os.path.basename(os.path.realpath(resolved[soname]))
            owners = run(["dpkg-query", "--search", "*/" + name], check=False)
            packages = {name.split(":")[0] for name in re.findall(r"^([^:\s]+(?::[^:\s]+)?):",
                                                                   owners, re.M)}
            self.assertTrue(packages & depends, f"{soname} ({packages}) not in Depends {depends}")

    # ----- installed into a fresh root ----------------------------------------------------

    def dpkg(self, root, *args):
        return run(["dpkg", "--root", root, "--log", os.path.join(root, "dpkg.log"), *args],
                   timeout=120)

    def fresh_root(self):
        root = tempfile.mkdtemp(prefix="root-", dir=self.tmp)
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        return root

    def files_outside_dpkg(self, root):
        found = set()
        for top, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.relpath(os.path.join(top, name), root)
                # dpkg's own records of what it did may stay.
                if path != "dpkg.log" and not path.startswith("var/lib/dpkg/"):
                    found.add(path)
        return found

    def test_installs_runs_and_removes_cleanly(self):
        root = self.fresh_root()
        before = self.files_outside_dpkg(root)
        # The fresh root has none of the libraries the package depends on: the host's serve.
        self.dpkg(root, "--force-depends", "--install", self.deb)

        usr = os.path.join(root, "usr")
        entry_path = os.path.join(usr, "share", "applications", DESKTOP_ENTRY)
        entry = read_desktop_entry(entry_path)
        self.assertEqual(desktop_entry_findings(entry_path)[1], [])
        appstream = subprocess.run(["appstreamcli", "validate", "--no-net",
                                    os.path.join(usr, "share", "metainfo", METAINFO)],
                                   capture_output=True, text=True, timeout=60)
        self.assertEqual(appstream.returncode, 0, appstream.stdout)

        # The icon the entry names, at every size from 16 to 512, each in its size's folder.
        icons = glob.glob(os.path.join(usr, "share", "icons", "hicolor", "*x*", "apps", "*"))
        self.assertTrue(icons)
        # And the tray's symbolic icon, which the desktop colours to its panel.
        self.assertEqual(
            glob.glob(os.path.join(usr, "share", "icons", "hicolor", "symbolic", "apps", "*")),
            [os.path.join(usr, "share", "icons", "hicolor", "symbolic", "apps",
                          "com.quorvane.desktop-tray-symbolic.svg")])
        sizes = set()
        for icon in icons:
            self.assertEqual(os.path.basename(icon), entry["Icon"] + ".png")
            folder = os.path.basename(os.path.dirname(os.path.dirname(icon)))
            width, height = png_size(icon)
            self.assertEqual(folder, f"{width}x{height}")
            sizes.add(width)
        self.assertEqual((min(sizes), max(sizes)), (16, 512))
        self.assertTrue({16, 24, 32, 48, 64, 128, 256, 512} <= sizes, sizes)

        # The installed program finds nothing by the build or source tree's path.
        binary = shutil.which(entry["Exec"], path=os.path.join(usr, "bin"))
        self.assertIsNotNone(binary, "the entry's Exec is not an installed program")
        # The session bus starts that program for the D-Bus activatable entry.
        service = os.path.join(usr, "share", "dbus-1", "services",
                               DESKTOP_ENTRY[:-len(".desktop")] + ".service")
        self.assertEqual(service_findings(service, "/" + os.path.relpath(binary, root)), [])
        self.assertNotRegex(run(["readelf", "-d", binary]), r"R(UN)?PATH")
        with open(binary, "rb") as file:
            contents = file.read()
        for tree in {os.path.realpath(self.build), SOURCE}:
            at = contents.find(tree.encode())
            self.assertEqual(at, -1, "the installed program holds the path %s: %r" % (
                tree, contents[max(0, at - 16):at + 64]))

        self.run_installed(binary, entry)

        self.dpkg(root, "--remove", "quorvane")
        self.assertEqual(self.files_outside_dpkg(root), before)
        self.assertEqual(glob.glob(os.path.join(root, "var", "lib", "dpkg", "info", "quorvane*")),
                         [])

    def run_installed(self, binary, entry):
        """Starts the installed program against the demo site and looks at its window."""
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.fail("needs a session bus (run under dbus-run-session)")
        home = tempfile.mkdtemp(prefix="home-", dir=self.tmp)
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.tmp)
        x = Xvfb(1280, 800)
        self.addCleanup(x.stop)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=x.display,
                   NO_AT_BRIDGE="1", MESA_SHADER_CACHE_DISABLE="true",
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        env.pop("WAYLAND_DISPLAY", None)
        use_private_activation_environment(env)
        # A desktop with a tray: without one the program says so on stderr.
        host = TrayHost(env)
        self.addCleanup(host.stop)
        site = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "serve_demo.py"),
                                 "--root", os.path.join(SOURCE, "demo"), "--port", "3456"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (site.terminate(), site.wait(5), site.stdout.close()))
        self.assertTrue(site.stdout.readline().startswith("serving"), "the demo site did not start")

        with open(os.path.join(home, "stderr.txt"), "w+") as err:
            app = subprocess.Popen([binary], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                   stderr=err)
            self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait(5)))

            def window():
                self.assertIsNone(app.poll(), "quorvane ended early")
                ids = run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                           "--name", "^Quorvane$"], env=env, check=False).split()
                return ids[0] if ids else None
            shown = wait_until(window, 30, what="the installed program's window")
            # The desktop groups the window under the entry, and shows its icon, by WM_CLASS.
            wm_class = run(["xprop", "-id", shown, "WM_CLASS"], env=env)
            self.assertEqual(re.findall(r'"([^"]*)"', wm_class), [entry["StartupWMClass"]] * 2)
            self.assertRegex(run(["xprop", "-id", shown, "_NET_WM_ICON"], env=env),
                             r"Icon \(\d+ x \d+\)")
            run([sys.executable, os.path.join(SOURCE, "tests", "e2e", "xclose.py"), shown], env=env)
            self.assertEqual(app.wait(15), 0)
            err.seek(0)
            self.assertEqual(err.read(), "")


if __name__ == "__main__":
    unittest.main()
