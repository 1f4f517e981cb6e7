"""The package's postinst, run as dpkg runs it (root, "configure") in a sandbox: a private mount namespace
whose root is an overlay on this machine's own, so that the user, the folders and the links it meets
are real and nothing it does reaches the machine. The service user owns /var/lib/dedar and may put
links into it; a link must never let root's copying write where that user could not."""

import os
import shutil
import subprocess
import tempfile
import unittest

PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../packaging")
POSTINST = os.path.join(PACKAGING, "debian/postinst")
WANTS = "/etc/systemd/system/multi-user.target.wants/dedar.service"
SAMPLES = {"templates/text.txt": "text\r\n", "html/dedar.css": "/* page style */\n"}


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root for the sandbox")
class PostinstTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)
        self.upper, work, self.root = (os.path.join(self.temp.name, d) for d in ("upper", "work", "root"))
        for folder in (self.upper, work, self.root):
            os.mkdir(folder)
        for name, text in SAMPLES.items():
            path = os.path.join(self.upper, "usr/share/dedar", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write(text)
        shutil.copy(POSTINST, os.path.join(self.upper, "postinst"))
        os.makedirs(os.path.join(self.upper, "usr/lib/systemd/system"))
        shutil.copy(os.path.join(PACKAGING, "dedar.service"), os.path.join(self.upper, "usr/lib/systemd/system"))
        self.mount = ["mount", "-t", "overlay", "overlay", "-o",
                      f"lowerdir=/,upperdir={self.upper},workdir={work}", self.root]

    def sandbox(self, script):
        """Runs script as root in the overlay, with an empty /run: no service manager to talk to."""
        result = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             '"$@" && mount -t tmpfs tmpfs "$0/run" && exec chroot "$0" sh -ec "$SCRIPT"', self.root]
            + self.mount,
            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "SCRIPT": script,
                 "DPKG_MAINTSCRIPT_PACKAGE": "dedar-nox", "DPKG_MAINTSCRIPT_NAME": "postinst"},
            capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stderr

    def in_sandbox(self, path):
        return os.path.join(self.upper, path.lstrip("/"))

    def service_uid(self):
        with open(self.in_sandbox("/etc/passwd")) as passwd:
            return next(int(line.split(":")[2]) for line in passwd if line.startswith("dedar:"))

    def test_links_in_the_program_folder_lead_nowhere_the_service_user_cannot_write(self):
        self.sandbox("/postinst configure")
        css = self.in_sandbox("/var/lib/dedar/html/dedar.css")
        self.assertEqual(os.stat(css).st_uid, self.service_uid())

        # The page folder made a link to a folder of root's: nothing is copied there.
        errors = self.sandbox("rm -r /var/lib/dedar/html && mkdir -m 0755 /victim && "
                              "ln -s /victim /var/lib/dedar/html && rm /var/lib/dedar/text.txt && "
                              "ln -s /victim/text.txt /var/lib/dedar/text.txt && /postinst configure 1.0")
        self.assertEqual(os.listdir(self.in_sandbox("/victim")), [])
        self.assertIn("/var/lib/dedar/html/dedar.css not copied", errors)

        # A link to a folder of the service user's own is a page folder like any other.
        self.sandbox("mkdir -p /srv/pages && chown dedar:dedar /srv/pages && "
                     "ln -sfn /srv/pages /var/lib/dedar/html && /postinst configure 1.0")
        self.assertEqual(os.stat(self.in_sandbox("/srv/pages/dedar.css")).st_uid, self.service_uid())

    def test_a_first_install_leaves_the_service_off_and_an_upgrade_keeps_what_the_operator_chose(self):
        self.sandbox("/postinst configure")
        self.assertFalse(os.path.lexists(self.in_sandbox(WANTS)), "enabled before anyone set hmtl.ini")

        self.sandbox("systemctl enable --quiet dedar.service && /postinst configure 1.0")
        self.assertTrue(os.path.lexists(self.in_sandbox(WANTS)), "an upgrade disabled the service")

        self.sandbox("systemctl disable --quiet dedar.service && /postinst configure 1.0")
        self.assertFalse(os.path.lexists(self.in_sandbox(WANTS)), "an upgrade enabled the service")


if __name__ == "__main__":
    unittest.main()
