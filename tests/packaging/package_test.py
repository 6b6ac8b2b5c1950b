#!/usr/bin/env python3
"""The Debian package: built with CPack from a finished build, accepted by lintian and the
desktop validators, and working from a throw-away root it is unpacked into.

    package_test.py --build BUILD_DIR --version VERSION --app-id APP_ID
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import configparser
import shlex
import tempfile
import time
import unittest
import urllib.request
from xml.etree import ElementTree

ARGS = None


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kestrin-deb-")
        made = run(["cpack", "-G", "DEB", "--config",
                    os.path.join(ARGS.build, "CPackConfig.cmake"), "-B", cls.work])
        if made.returncode != 0:
            raise AssertionError(f"cpack failed:\n{made.stdout}\n{made.stderr}")
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.deb = os.path.join(cls.work, f"kestrin_{ARGS.version}_{arch}.deb")
        if not os.path.isfile(cls.deb):
            raise AssertionError(f"no {os.path.basename(cls.deb)} in {os.listdir(cls.work)}")
        cls.root = os.path.join(cls.work, "root")
        unpacked = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kestrin")
        self.assertEqual(self.field("Version"), ARGS.version)
        depends = self.field("Depends")
        # Found by dpkg-shlibdeps from what the programs link, with versions.
        for library in ("libc6 (>=", "libwebkit2gtk-4.1-0 (>=", "libtbb12 (>=", "libzstd1 (>="):
            self.assertIn(library, depends)

    def test_holds_everything_in_its_place_under_usr(self):
        listed = run(["dpkg-deb", "-c", self.deb]).stdout
        paths = {line.split()[-1].lstrip(".") for line in listed.splitlines()}
        app = ARGS.app_id
        for path in ("/usr/bin/kestrin",
                     "/usr/libexec/kestrin/kestrin-app",
                     "/usr/libexec/kestrin/kestrin-window",
                     f"/usr/share/applications/{app}.desktop",
                     f"/usr/share/icons/hicolor/scalable/apps/{app}.svg",
                     f"/usr/share/metainfo/{app}.metainfo.xml",
                     "/usr/share/man/man1/kestrin.1.gz",
                     "/usr/share/bash-completion/completions/kestrin",
                     "/usr/share/zsh/vendor-completions/_kestrin",
                     "/usr/share/fish/vendor_completions.d/kestrin.fish",
                     "/usr/share/doc/kestrin/copyright",
                     "/usr/share/doc/kestrin/changelog.gz"):
            self.assertIn(path, paths)
        outside = [p for p in paths if p not in ("/", "") and not p.startswith("/usr")]
        self.assertEqual(outside, [])

    def test_lintian_finds_no_error(self):
        checked = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, re.compile(r"^E: ", re.M))

    def test_desktop_entry_and_metadata_validate(self):
        app = ARGS.app_id
        share = os.path.join(self.root, "usr/share")
        entry = run(["desktop-file-validate", os.path.join(share, f"applications/{app}.desktop")])
        self.assertEqual(entry.returncode, 0, entry.stdout + entry.stderr)
        self.assertEqual(entry.stdout + entry.stderr, "")
        metainfo = os.path.join(share, f"metainfo/{app}.metainfo.xml")
        meta = run(["appstreamcli", "validate", "--strict", "--no-net", metainfo])
        self.assertEqual(meta.returncode, 0, meta.stdout + meta.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{ARGS.version}"', text)
        self.assertIn("<screenshot type=\"default\">", text)

    def test_metadata_gives_a_store_page_what_it_shows(self):
        component = ElementTree.parse(
            os.path.join(self.root, f"usr/share/metainfo/{ARGS.app_id}.metainfo.xml")).getroot()
        # Every release says what it brought.
        releases = component.findall("releases/release")
        self.assertTrue(releases)
        for release in releases:
            self.assertTrue(release.findall("description/p"), release.get("version"))
        colours = {c.get("scheme_preference"): c.text for c in component.findall("branding/color")}
        self.assertEqual(set(colours), {"light", "dark"})
        self.assertEqual({c.text for c in component.findall("supports/control")},
                         {"keyboard", "pointing"})
        self.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"))
        # Each screenshot has its caption, and each one shown in one scheme has its twin.
        names = set()
        for shot in component.findall("screenshots/screenshot"):
            self.assertTrue((shot.findtext("caption") or "").strip())
            names.add(os.path.basename(shot.findtext("image")))
        for name in names:
            for scheme, other in (("-light.png", "-dark.png"), ("-dark.png", "-light.png")):
                if name.endswith(scheme):
                    self.assertIn(name[: -len(scheme)] + other, names)

    def test_the_terminal_program_loads_no_toolkit_server_tls_or_toml_reader(self):
        dynamic = run(["readelf", "-d", os.path.join(self.root, "usr/bin/kestrin")]).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
        self.assertIn("libtbb.so.12", needed)
        for prefix in ("libgtk", "libwebkit", "libcpp-httplib", "libssl", "libcrypto", "libgio",
                       "libtomlplusplus"):
            self.assertEqual([n for n in needed if n.startswith(prefix)], [], needed)

    def test_programs_run_from_the_unpacked_root(self):
        kestrin = os.path.join(self.root, "usr/bin/kestrin")
        version = run([kestrin, "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertEqual(version.stdout.strip(), ARGS.version)

        # The scan keeps a node for a file of 100 MiB or more; fallocate makes one at once.
        folder = os.path.join(self.work, "folder")
        os.makedirs(os.path.join(folder, "stuff"))
        with open(os.path.join(folder, "stuff/disk.img"), "wb") as f:
            os.posix_fallocate(f.fileno(), 0, 110 << 20)
        scanned = run([kestrin, "scan", folder, "--json", "--depth", "2"])
        self.assertEqual(scanned.returncode, 0, scanned.stderr)
        view = json.loads(scanned.stdout)["view"]
        self.assertEqual([c["name"] for c in view["children"]], ["stuff"])
        self.assertEqual([c["name"] for c in view["children"][0]["children"]], ["disk.img"])

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["HOME"] = self.work
        server = subprocess.Popen([kestrin, "serve", "--port", "0"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, env=env)
        try:
            first = server.stdout.readline()
        finally:
            server.terminate()
            server.wait(timeout=30)
        self.assertRegex(first, r"^http://127\.0\.0\.1:\d+/#token=\w+")


class DesktopEntryCommands(unittest.TestCase):
    """The desktop entry's Exec lines, run as a desktop would run them (here without a display,
    so in browser mode): each starts with the scan it promises, and the page is told what to
    show once it is done."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kestrin-entry-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "home/Projects/site/node_modules/pkg"))
        with open(os.path.join(self.work, "home/Projects/site/node_modules/pkg/index.js"), "w") as f:
            f.write("module.exports = 42;\n" * 100)

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(ARGS.source, "data", f"{ARGS.app_id}.desktop"), encoding="utf-8")
        return parser

    def started(self, exec_line, folder):
        """Runs `exec_line` (%f as `folder`) and answers scan_info once its scan is done."""
        # A launch with no file drops %f, as the desktop entry specification says.
        words = [folder if w == "%f" else w for w in shlex.split(exec_line)
                 if w != "%f" or folder is not None]
        self.assertEqual(words[0], "kestrin")
        home = os.path.join(self.work, "home")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"))
        server = subprocess.Popen([os.path.abspath(os.path.join(ARGS.build, "kestrin")), *words[1:]],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  env=env, cwd=self.work)
        try:
            first = server.stdout.readline()
            found = re.match(r"^http://127\.0\.0\.1:(\d+)/#token=(\w+)", first)
            self.assertIsNotNone(found, first)
            port, token = found.groups()
            for _ in range(300):
                request = urllib.request.Request(
                    f"http://127.0.0.1:{port}/api/invoke/scan_info", data=b"{}",
                    headers={"Authorization": f"Bearer {token}"})
                with urllib.request.urlopen(request, timeout=10) as reply:
                    info = json.loads(reply.read())["ok"]
                if not info["scanning"] and info["root"] is not None:
                    return info
                time.sleep(0.1)
            self.fail(f"{exec_line}: no scan finished")
        finally:
            server.terminate()
            server.wait(timeout=30)
            server.stdout.close()

    def test_each_exec_line_starts_with_its_scan(self):
        entry = self.entry()
        main = entry["Desktop Entry"]
        self.assertEqual(main["MimeType"], "inode/directory;")
        self.assertEqual(main["Actions"], "scan-home;free-space;")
        home = os.path.realpath(os.path.join(self.work, "home"))
        folder = os.path.join(home, "Projects")
        cases = [
            (main["Exec"], folder, {"root": folder, "then_show": None}),
            (entry["Desktop Action scan-home"]["Exec"], None, {"root": home, "then_show": None}),
            (entry["Desktop Action free-space"]["Exec"], None, {"root": home, "then_show": "free"}),
        ]
        self.assertEqual(entry["Desktop Action scan-home"]["Name"], "Scan Home Folder")
        self.assertEqual(entry["Desktop Action free-space"]["Name"], "What Can I Free?")
        for exec_line, given, expected in cases:
            with self.subTest(exec_line=exec_line):
                info = self.started(exec_line, given)
                self.assertEqual({k: info[k] for k in expected}, expected)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
