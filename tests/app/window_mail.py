"""What the program's window tests on the mail desk share: files written for the peers, the
program started trusting the mail servers' certificate, pictures of the screen and the controls
of the window found by role and name."""
import os
import subprocess
import time

import window_driver


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def written(work, name, text):
    """The path of the file `name` in `work`, holding `text`."""
    path = os.path.join(work, name)
    with open(path, "w") as out:
        out.write(text)
    return path


def trusting(work, certificate):
    """The command's head that runs a program trusting the certificate as it trusts any
    authority, from the system's folder of them: a folder of the test's own, holding only that
    certificate, is mounted over it in a mount namespace of the program's own."""
    authorities = os.path.join(work, "authorities")
    os.mkdir(authorities)
    with open(certificate) as pem:
        written(authorities, "korvu-test.pem", pem.read())
    subject_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", certificate],
                                  capture_output=True, text=True, check=True).stdout.strip()
    os.symlink("korvu-test.pem", os.path.join(authorities, subject_hash + ".0"))
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        namespace.append("--map-root-user")
    return namespace + ["sh", "-c", 'mount --bind "$0" /etc/ssl/certs && exec "$@"', authorities]


def shoot(name):
    """The screen as `name`.png in KORVU_PICTURES, when it names a folder."""
    if os.environ.get("KORVU_PICTURES"):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i",
                        os.environ["DISPLAY"], "-frames:v", "1",
                        os.path.join(os.environ["KORVU_PICTURES"], name + ".png")])


def all_of(pid, role, name):
    """Every node of the program's window with that role and name."""
    found = []
    for node in window_driver.nodes(pid):
        try:
            if node.get_role() == role and node.get_name() == name:
                found.append(node)
        except Exception:
            pass
    return found
