#!/usr/bin/env python3
"""The transfer jobs of the real program against a real INN 2.7 that wants a password.

A private INN runs in a temporary directory on free loopback ports, with a self-signed
certificate for localhost / 127.0.0.1 and a password file for ckpasswd:

  starttls  innd, which hands every reader to nnrpd: nobody reads before signing in, and the
            password is taken only once STARTTLS has made the connection private (483 before)
  tls       a standalone nnrpd speaking TLS from the first byte, same rules
  off       a standalone nnrpd without TLS that takes the password as it is, as servers on a
            trusted network do: parlowen signs in when asked (480) in the middle of a session

Each case runs parlowen through its verbs with a fresh PARLOWEN_HOME and checks what INN and
parlowen's own local server then hold.

Skips (status 77) when INN is not installed, when not run as root (INN runs as user news), or
when the instance does not come up. Needs python3 and openssl.

usage: InnEndToEnd.py --parlowen PATH [--inn-bin DIR]
"""

import argparse
import hashlib
import os
import pwd
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
USER = "reader"
PASSWORD = "open sesame 7"
ARTICLES_PER_GROUP = 20
RUN_TIMEOUT = 90  # seconds for one run of parlowen; one takes well under a second here

# Over 16 KB, TLS's largest record, many times: a long article crosses many reads and writes.
BIG_BODY = ["Line %d of a long article. " % n + "x" * 60 for n in range(4000)]
SHORT_BODY = ["Text of the post.", ".A line that starts with a dot."]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wire(text):
    """An article's lines as NNTP sends them: CRLF line ends, leading dots doubled."""
    return "".join(("." + ln if ln.startswith(".") else ln) + "\r\n" for ln in text.splitlines())


def article(group, subject, body, sender="Poster <poster@example.org>"):
    return "From: %s\nNewsgroups: %s\nSubject: %s\n\n%s\n" % (sender, group, subject,
                                                              "\n".join(body))


# ---- a small NNTP client, to see what INN and parlowen's local server do and hold ------------


class Nntp:
    """One reader connection: plain, TLS from the start, or turned to TLS with starttls()."""

    def __init__(self, port, tls=False, cafile=None, timeout=20):
        self.cafile = cafile
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if tls:
            self._wrap()
        self.file = self.sock.makefile("rb")
        self.greeting = self.line()

    def _wrap(self):
        context = ssl.create_default_context(cafile=self.cafile)
        self.sock = context.wrap_socket(self.sock, server_hostname="localhost")

    def line(self):
        data = self.file.readline()
        if not data:
            raise Failure("the server closed the connection")
        return data.decode("utf-8", "replace").rstrip("\r\n")

    def cmd(self, text):
        self.sock.sendall(text.encode("utf-8") + b"\r\n")
        return self.line()

    def lines(self):
        out = []
        while True:
            data = self.line()
            if data == ".":
                return out
            out.append(data[1:] if data.startswith("..") else data)

    def starttls(self):
        reply = self.cmd("STARTTLS")
        check(reply.startswith("382"), "STARTTLS: " + reply)
        self.file.close()
        self._wrap()
        self.file = self.sock.makefile("rb")

    def sign_in(self, password=PASSWORD):
        reply = self.cmd("AUTHINFO USER " + USER)
        if reply.startswith("381"):
            reply = self.cmd("AUTHINFO PASS " + password)
        return reply

    def post(self, text):
        reply = self.cmd("POST")
        check(reply.startswith("340"), "POST: " + reply)
        self.sock.sendall((wire(text) + ".\r\n").encode("utf-8"))
        reply = self.line()
        check(reply.startswith("240"), "posting: " + reply)

    def group(self, group):
        """{message-id: (subject, body lines)} of every article of the group."""
        reply = self.cmd("GROUP " + group)
        check(reply.startswith("211"), "GROUP %s: %s" % (group, reply))
        count, low, high = (int(x) for x in reply.split()[1:4])
        if count == 0:
            return {}
        reply = self.cmd("OVER %d-%d" % (low, high))
        check(reply.startswith("224"), "OVER: " + reply)
        subjects = {f[4]: f[1] for f in (ln.split("\t") for ln in self.lines())}
        held = {}
        for msgid, subject in subjects.items():
            reply = self.cmd("BODY " + msgid)
            check(reply.startswith("222"), "BODY %s: %s" % (msgid, reply))
            held[msgid] = (subject, self.lines())
        return held

    def close(self):
        try:
            self.cmd("QUIT")
        except (OSError, Failure):
            pass
        self.sock.close()


# ---- the private INN ------------------------------------------------------------------------


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args):
    p = subprocess.run(["openssl"] + list(args), capture_output=True, text=True)
    if p.returncode != 0:
        raise Skip("openssl %s failed: %s" % (args[0], p.stderr.strip()))
    return p.stdout.strip()


try:
    import ctypes

    LIBC = ctypes.CDLL(None, use_errno=True)
except OSError:
    LIBC = None


def die_with_the_test():
    """In the child: end with the test, even when that is killed without a chance to clean up."""
    if LIBC is not None:
        LIBC.prctl(1, int(signal.SIGKILL))  # PR_SET_PDEATHSIG


class Inn:
    def __init__(self, bin_dir, groups):
        self.bin = bin_dir
        self.groups = groups
        self.dir = None
        self.procs = []
        self.ports = {}  # by the encryption parlowen uses on it

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def program(self, name):
        return os.path.join(self.bin, name)

    @property
    def cert(self):
        return self.path("etc", "cert.pem")

    def fingerprint(self):
        with open(self.cert) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        return ":".join("%02X" % b for b in hashlib.sha256(der).digest())

    def check_prerequisites(self):
        missing = [p for p in ("innd", "nnrpd", "makedbz", "auth/passwd/ckpasswd")
                   if not os.access(self.program(p), os.X_OK)]
        if missing:
            raise Skip("INN (Debian package inn2) is not installed: no %s in %s"
                       % (", ".join(missing), self.bin))
        if os.geteuid() != 0:
            raise Skip("needs root: INN is started as user news")
        try:
            pwd.getpwnam("news")
        except KeyError:
            raise Skip("there is no user news to run INN as")
        if shutil.which("openssl") is None:
            raise Skip("openssl is needed for the certificate and the password hash")

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="parlowen-inn-")
        os.chmod(self.dir, 0o755)
        while len(set(self.ports.values())) < 3:
            self.ports = {mode: free_port() for mode in ("starttls", "tls", "off")}
        try:
            self.write_files()
            subprocess.run(**self.as_news([self.program("makedbz"), "-i", "-o"],
                                          cwd=self.path("db"), check=True, capture_output=True))
            self.spawn("innd", ["-f"])
            self.spawn("nnrpd", ["-D", "-f", "-S", "-b", "127.0.0.1",
                                 "-p", str(self.ports["tls"])])
            self.spawn("nnrpd", ["-D", "-f", "-b", "127.0.0.1", "-p", str(self.ports["off"]),
                                 "-c", "readers-plain.conf"])
        except (OSError, subprocess.SubprocessError) as e:
            raise Skip("INN cannot be started here: %s" % e)
        self.wait_ready()

    def as_news(self, args, **kw):
        env = {"PATH": self.bin + ":/usr/sbin:/usr/bin:/sbin:/bin", "HOME": self.dir,
               "LANG": "C", "INNCONF": self.path("etc", "inn.conf")}
        return dict(args=args, env=env, user="news", group="news", extra_groups=[],
                    stdin=subprocess.DEVNULL, **kw)

    def spawn(self, name, args):
        with open(self.path("log", "%s-%d.console" % (name, len(self.procs))), "ab") as log:
            # Its own process group, which the readers it forks join.
            self.procs.append(subprocess.Popen(**self.as_news(
                [self.program(name)] + args, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, preexec_fn=die_with_the_test)))

    def write_files(self):
        for d in ("etc", "db", "run", "log", "http", "filter", "spool/articles", "spool/overview",
                  "spool/incoming/tmp", "spool/incoming/bad", "spool/outgoing", "spool/archive"):
            os.makedirs(self.path(d), exist_ok=True)
        readers = READERS_CONF.format(passwd=self.path("etc", "passwd"), user=USER)
        files = {
            "etc/inn.conf": INN_CONF.format(I=self.dir, bin=self.bin,
                                            port=self.ports["starttls"]),
            "etc/readers.conf": readers,
            "etc/readers-plain.conf": readers.replace("    require_encryption: true\n", ""),
            "etc/incoming.conf": "streaming: true\n",
            "etc/newsfeeds": "ME:!*::\n",
            "etc/storage.conf": "method tradspool {\n    newsgroups: *\n    class: 0\n}\n",
            "etc/inn-secrets.conf": "cancels {\n    canlockuser: [ ]\n    canlockadmin: [ ]\n}\n",
            "etc/passwd": "%s:%s\n" % (USER, openssl("passwd", "-6", PASSWORD)),
            "db/active": "".join("%s 0000000000 0000000001 %s\n" % g for g in
                                 [("control", "n"), ("control.cancel", "n"), ("junk", "n")] +
                                 [(g, "y") for g in self.groups]),
            "db/newsgroups": "".join("%s\tGroup %s.\n" % (g, g) for g in self.groups),
            "db/active.times": "",
            "db/history": "",
        }
        for name, text in files.items():
            with open(self.path(name), "w") as f:
                f.write(text)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                "-keyout", self.path("etc", "key.pem"), "-out", self.cert)
        news = pwd.getpwnam("news")
        for root, dirs, names in os.walk(self.dir):
            for n in dirs + names:
                os.chown(os.path.join(root, n), news.pw_uid, news.pw_gid)
        os.chmod(self.path("etc", "key.pem"), 0o600)
        os.chmod(self.path("etc", "passwd"), 0o600)

    def wait_ready(self, seconds=30):
        deadline = time.monotonic() + seconds
        for mode, port in self.ports.items():
            while True:
                for p in self.procs:
                    if p.poll() is not None:
                        raise Skip("%s ended with status %d\n%s"
                                   % (p.args[0], p.returncode, self.logs()))
                try:
                    c = Nntp(port, tls=mode == "tls", cafile=self.cert, timeout=5)
                    greeting = c.greeting
                    c.close()
                    if greeting.startswith("200"):
                        break
                except (OSError, Failure) as e:
                    greeting = str(e)
                if time.monotonic() > deadline:
                    raise Skip("INN does not answer on 127.0.0.1 port %d (%s)\n%s"
                               % (port, greeting, self.logs()))
                time.sleep(0.1)

    def logs(self):
        out = []
        for name in sorted(os.listdir(self.path("log"))):
            with open(self.path("log", name), errors="replace") as f:
                text = f.read()[-3000:]
            if text.strip():
                out.append("--- %s\n%s" % (name, text))
        return "\n".join(out) or "(INN logged nothing)"

    def stop(self):
        # The instance is thrown away: nothing needs an orderly shutdown, which takes innd
        # seconds. Each process group holds the readers its daemon forked.
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        self.procs = []

    def remove(self):
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


INN_CONF = """\
organization:           "Parlowen test upstream"
pathhost:               upstream.test.invalid
domain:                 test.invalid
fromhost:               test.invalid
server:                 127.0.0.1
bindaddress:            127.0.0.1
port:                   {port}
mta:                    "/bin/true %s"
hismethod:              hisv6
ovmethod:               tradindexed
enableoverview:         true
storeonxref:            true
wireformat:             true
artcutoff:              0
verifygroups:           false
noreader:               false
readerswhenstopped:     true
nnrpdloadlimit:         0
initialtimeout:         10
clienttimeout:          120
addinjectiondate:       true
addinjectionpostinghost: true
tlscertfile:            {I}/etc/cert.pem
tlskeyfile:             {I}/etc/key.pem
status:                 0
timer:                  0
logstatus:              false
doinnwatch:             false
nicekids:               0
nicennrpd:              0
pathnews:               /usr/lib/news
pathbin:                {bin}
pathcontrol:            {bin}/control
pathfilter:             {I}/filter
pathetc:                {I}/etc
pathdb:                 {I}/db
pathrun:                {I}/run
pathlog:                {I}/log
pathhttp:               {I}/http
pathspool:              {I}/spool
patharticles:           {I}/spool/articles
pathoverview:           {I}/spool/overview
pathincoming:           {I}/spool/incoming
pathtmp:                {I}/spool/incoming/tmp
pathoutgoing:           {I}/spool/outgoing
patharchive:            {I}/spool/archive
"""

# Nobody reads or posts before signing in, and signing in needs TLS. The nnrpd that is to take
# the password without TLS reads a copy without require_encryption.
READERS_CONF = """\
auth "readers" {{
    hosts: "127.0.0.1, localhost, ::1"
    require_encryption: true
    auth: "ckpasswd -f {passwd}"
}}

access "readers" {{
    users: "{user}"
    newsgroups: "*"
    access: "RP"
}}
"""


def inn_reader(inn):
    """A reader signed in to INN over TLS."""
    c = Nntp(inn.ports["tls"], tls=True, cafile=inn.cert)
    reply = c.sign_in()
    check(reply.startswith("281"), "signing in to INN: " + reply)
    return c


def fill(inn, group):
    c = inn_reader(inn)
    try:
        for n in range(1, ARTICLES_PER_GROUP):
            c.post(article(group, "%s article %d" % (group, n), ["Article %d." % n] + SHORT_BODY))
        c.post(article(group, "%s long article" % group, BIG_BODY))
    finally:
        c.close()


# ---- parlowen as the user runs it -----------------------------------------------------------


class Parlowen:
    """Runs of the program on one fresh PARLOWEN_HOME, removed at the end."""

    def __init__(self, exe, trust_file=None):
        self.exe = exe
        self.home = tempfile.mkdtemp(prefix="parlowen-home-")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "SSL_CERT_FILE", "SSL_CERT_DIR")}
        self.env["PARLOWEN_HOME"] = self.home
        if trust_file:
            self.env["SSL_CERT_FILE"] = trust_file

    def run(self, *args, input=None, status=0):
        what = "parlowen " + " ".join(args)
        try:
            p = subprocess.run([self.exe] + list(args), env=self.env, text=True,
                               input=input, stdin=None if input else subprocess.DEVNULL,
                               capture_output=True, timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (what, RUN_TIMEOUT))
        check(p.returncode == status, "%s ended with status %d, not %d\nstdout:\n%s\nstderr:\n%s"
              % (what, p.returncode, status, p.stdout, p.stderr))
        return p

    def set_account(self, host, port, mode, stdin=False):
        self.run("--upstream=%s:%d" % (host, port))
        self.run("--upstream-tls=" + mode)
        self.run("--upstream-user=" + USER)
        self.set_password(PASSWORD, stdin)

    def set_password(self, password, stdin=False):
        if stdin:
            self.run("--upstream-password-file=-", input=password + "\n")
            return
        path = self.home + ".pw"
        with open(path, "w") as f:
            f.write(password + "\n")
        try:
            self.run("--upstream-password-file=" + path)
        finally:
            os.unlink(path)

    def queue(self, text):
        """Queues a post as the local server does when a newsreader posts."""
        stem = os.path.join(self.home, "Send" + time.strftime("%y%H%M%S"))
        for n in range(1, 100):
            try:
                fd = os.open(stem + ("-%d" % n if n > 1 else "") + ".news",
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                break
            except FileExistsError:
                continue
        with os.fdopen(fd, "w", newline="") as f:
            f.write(wire(text) + ".\r\n")

    def queued(self):
        return sorted(n for n in os.listdir(self.home) if n.endswith(".news"))

    def served(self, group):
        """The group as parlowen's own local server shows it to a newsreader."""
        p = subprocess.Popen([self.exe, "--headless", "--local-port=0"], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = p.stdout.readline()
            port = re.search(r" port (\d+);", line)
            check(port, "parlowen --headless printed %r" % line)
            c = Nntp(int(port.group(1)))
            try:
                return c.group(group)
            finally:
                c.close()
        finally:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


# ---- the cases ------------------------------------------------------------------------------


def inn_wants_a_password(inn):
    """What the cases rely on: INN lets nobody in without the right password, and on the
    STARTTLS port takes none before TLS."""
    for mode, port in inn.ports.items():
        c = Nntp(port, tls=mode == "tls", cafile=inn.cert)
        try:
            reply = c.cmd("GROUP " + inn.groups[0])
            check(reply.startswith("480"), "INN lets a reader in without a password: " + reply)
            if mode == "starttls":
                reply = c.sign_in()
                check(reply.startswith("483"), "INN takes a password without TLS: " + reply)
                c.starttls()
            reply = c.sign_in(password="not " + PASSWORD)
            check(reply.startswith("481"), "INN takes a wrong password: " + reply)
        finally:
            c.close()


# How each case reaches INN and why it trusts INN's certificate: by the fingerprint stored
# with --accept-certificate (the self-signed certificate is taken as it is), or by the ordinary
# verification against a trust store that holds it (SSL_CERT_FILE), which also checks that the
# host name given is one of the certificate's. Without TLS the password may go as it is.
TRANSFER_CASES = [
    # group,                 mode,       host,        trust,         password on stdin
    ("test.tls.fingerprint", "tls",      "127.0.0.1", "fingerprint", False),
    ("test.tls.verified",    "tls",      "localhost", "verified",    True),
    ("test.starttls",        "starttls", "localhost", "verified",    False),
    ("test.plain",           "off",      "127.0.0.1", None,          False),
]


def transfers(exe, inn, group, mode, host, trust, stdin):
    """Groups, a subscription, an upload and a fetch, signed in."""
    app = Parlowen(exe, inn.cert if trust == "verified" else None)
    try:
        app.set_account(host, inn.ports[mode], mode, stdin=stdin)
        if trust == "fingerprint":
            app.run("--accept-certificate=" + inn.fingerprint())
        if mode == "off":
            app.run("--upstream-plain-password=yes")
        options = app.run("--options").stdout
        check("Upstream password: stored" in options and PASSWORD not in options,
              "--options says:\n" + options)

        app.run("--load-groups")
        listed = app.run("--groups").stdout
        check(all("  %s\n" % g in listed for g in inn.groups),
              "--groups after --load-groups:\n" + listed)
        app.run("--subscribe=" + group)
        listed = app.run("--groups").stdout
        check("* %s\n" % group in listed, "--groups after --subscribe:\n" + listed)

        posts = {"Uploaded with TLS %s to %s" % (mode, host): SHORT_BODY,
                 "A long post with TLS %s" % mode: BIG_BODY}
        for subject, body in posts.items():
            app.queue(article(group, subject, body, sender="Me <me@example.net>"))
        out = app.run("--upload").stdout
        check("Sent 2 of 2 queued posts." in out, "--upload says:\n" + out)
        check(app.queued() == [], "still queued after --upload: %s" % app.queued())
        c = inn_reader(inn)
        try:
            on_inn = c.group(group)
        finally:
            c.close()
        arrived = sorted((s, b) for s, b in on_inn.values() if s in posts)
        check(arrived == sorted(posts.items()),
              "the posts reached INN as %s" % [(s, b[:3]) for s, b in arrived])

        out = app.run("--fetch").stdout
        check("Fetched %d articles from 1 groups" % len(on_inn) in out, "--fetch says:\n" + out)
        served = app.served(group)
        check(served == on_inn, "parlowen serves %s as\n%s\nand INN holds\n%s"
              % (group, sorted(served.items())[:3], sorted(on_inn.items())[:3]))
    finally:
        app.remove()


def wrong_password(exe, inn):
    """A password INN refuses stops the jobs with INN's answer; the post stays queued, and a
    reload of the group list leaves groups and subscriptions as they were."""
    group = inn.groups[0]
    app = Parlowen(exe)
    try:
        app.set_account("127.0.0.1", inn.ports["tls"], "tls")
        app.run("--accept-certificate=" + inn.fingerprint())
        app.run("--load-groups")
        app.run("--subscribe=" + group)
        app.set_password("not " + PASSWORD)
        app.queue(article(group, "never sent", ["Text."]))
        for verb in ("--fetch", "--upload", "--load-groups"):
            err = app.run(verb, status=1).stderr
            check("refused the user name or password" in err and
                  "481 Authentication failed" in err, "%s says:\n%s" % (verb, err))
            check(PASSWORD not in err, "the password is printed:\n" + err)
        check(len(app.queued()) == 1, "the refused post left the queue")
        listed = app.run("--groups").stdout
        check("* %s\n" % group in listed, "--groups after a refused reload:\n" + listed)
        c = inn_reader(inn)
        try:
            subjects = [s for s, _ in c.group(group).values()]
        finally:
            c.close()
        check("never sent" not in subjects, "the post reached INN")
    finally:
        app.remove()


def untrusted(exe, inn, mode):
    """A certificate that cannot be verified stops the job with its fingerprint and the command
    that trusts it, and that command works."""
    app = Parlowen(exe)
    try:
        app.set_account("localhost", inn.ports[mode], mode)
        err = app.run("--load-groups", status=1).stderr
        command = "parlowen --accept-certificate=" + inn.fingerprint()
        check(command in err, "--load-groups says:\n" + err)
        app.run(command.split(" ", 1)[1])
        app.run("--load-groups")
    finally:
        app.remove()


def no_tls(exe, inn):
    """Where INN wants TLS first, a connection without it sends no password unless allowed,
    and then INN refuses it."""
    app = Parlowen(exe)
    try:
        app.set_account("127.0.0.1", inn.ports["starttls"], "off")
        err = app.run("--load-groups", status=1).stderr
        check("the connection is not encrypted" in err, "--load-groups says:\n" + err)
        app.run("--upstream-plain-password=yes")
        err = app.run("--load-groups", status=1).stderr
        check("refused the user name or password" in err and "483 Encryption required" in err,
              "--load-groups sending the password without TLS says:\n" + err)
    finally:
        app.remove()


# ---- main -----------------------------------------------------------------------------------


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    a.add_argument("--parlowen", required=True)
    a.add_argument("--inn-bin", default="/usr/lib/news/bin",
                   help="where INN's programs are (default: %(default)s)")
    args = a.parse_args()
    exe = args.parlowen

    inn = Inn(args.inn_bin, [c[0] for c in TRANSFER_CASES])
    cases = [("INN wants a password", lambda: inn_wants_a_password(inn))]
    cases += [("transfers, TLS %s to %s, trust %s" % c[1:4],
               lambda c=c: transfers(exe, inn, *c)) for c in TRANSFER_CASES]
    cases += [("a wrong password", lambda: wrong_password(exe, inn))]
    cases += [("an untrusted certificate, TLS %s" % mode,
               lambda mode=mode: untrusted(exe, inn, mode)) for mode in ("tls", "starttls")]
    cases += [("no TLS where INN wants it", lambda: no_tls(exe, inn))]

    # ctest's time-out or Ctrl+C: INN goes too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    started = time.monotonic()
    try:
        inn.check_prerequisites()
        inn.start()
        print("INN %s on 127.0.0.1: %s" % (inn.dir, ", ".join(
            "port %d (TLS %s)" % (p, m) for m, p in inn.ports.items())), flush=True)
        try:
            for group in inn.groups:
                fill(inn, group)
        except Failure as e:
            print("FAIL  filling INN's groups: %s\n%s" % (e, inn.logs()))
            return 1
        failed = 0
        for name, case in cases:
            t = time.monotonic()
            try:
                case()
                print("ok    %s (%.1f s)" % (name, time.monotonic() - t), flush=True)
            except Failure as e:
                failed += 1
                print("FAIL  %s: %s" % (name, e), flush=True)
            except Exception:
                failed += 1
                print("FAIL  %s:\n%s" % (name, traceback.format_exc()), flush=True)
        print("%d of %d cases passed in %.1f s"
              % (len(cases) - failed, len(cases), time.monotonic() - started))
        if failed:
            print(inn.logs())
        return 1 if failed else 0
    except Skip as e:
        print("SKIP: %s" % e)
        return SKIP
    finally:
        inn.stop()
        inn.remove()


if __name__ == "__main__":
    sys.exit(main())
