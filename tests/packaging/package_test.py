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
import tempfile
import unittest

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
        meta = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(meta.returncode, 0, meta.stdout + meta.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{ARGS.version}"', text)
        self.assertIn("<screenshot type=\"default\">", text)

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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--app-id", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
