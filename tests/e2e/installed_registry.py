"""The registry as its Debian package installs it, on the machine, run as its unit would run
it: systemd does not run here, so the test does what systemd would do with the installed
checksum-registry.service (its user, its state folder, its options file, its umask and
limits, its ExecStart line expanded as systemd expands it), puts nginx with the installed
example configuration in front, and registers a checksum with the installed checksum-submit.
Then the example backup unit's command, as its user; and the unit's command on a
PostgreSQL database whose password only the unit's credential holds. Not part of the suite (the name leaves it
out): scripts/check-packages.sh runs this file after installing both packages, in a network
namespace of its own, with CHECKSUM_SUBMIT_BIN and CHECKSUM_REGISTRY_BIN naming the
installed programs."""

import contextlib
import datetime
import os
import pwd
import re
import secrets
import shlex
import shutil
import sqlite3
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import wait_until
from support.online import CHECKSUM, PORT, reply, submit
from support.postgres import Pair, wait_for
from support.processes import STOP_LIMIT, stop_process
from support.registry import FORM, REGISTRY, START_LIMIT, Nginx, http_request, run_registry

# The fixtures pki and start.
pytest_plugins = ["support.online"]

UNIT = Path("/lib/systemd/system/checksum-registry.service")
EXAMPLES = Path("/usr/share/doc/checksum-registry/examples")
OK = re.compile("^OK! Odpowiedź serwera: Zarejestrowano "
                r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC, suma " + CHECKSUM[:16] + "…\n$")


# The settings a unit may give several times, each adding to the ones before.
REPEATED = ("Environment", "LoadCredential", "SetCredential")


def service_settings(unit):
    """The [Service] section of a unit file: each setting's last value, or all values of a
    setting in REPEATED, as a list."""
    settings = {name: [] for name in REPEATED}
    section = None
    for line in unit.read_text().splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
        elif section == "[Service]":
            name, value = line.split("=", 1)
            name, value = name.strip(), value.strip()
            if name in REPEATED:
                settings[name].append(value)
            else:
                settings[name] = value
    return settings


def unit_environment(settings, credentials):
    """The variables of the unit's Environment= lines, with %d (the credentials' folder)
    expanded; EnvironmentFile= overrides them, as in systemd."""
    variables = {}
    for line in settings["Environment"]:
        for assignment in shlex.split(line.replace("%d", credentials)):
            name, value = assignment.split("=", 1)
            variables[name] = value
    return variables | environment_file(settings["EnvironmentFile"])


def environment_file(path):
    """An EnvironmentFile= as systemd reads it: NAME=VALUE lines, comments and blank lines
    skipped, quotes around a value removed."""
    variables = {}
    for line in Path(path).read_text().splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        name, value = line.split("=", 1)
        words = shlex.split(value)
        variables[name.strip()] = " ".join(words)
    return variables


def expand(command, variables):
    """A command line as systemd expands it: "${NAME}" is one word, "$NAME" alone as a word
    is split at blanks and gives no word when empty."""
    words = []
    for word in shlex.split(command):
        alone = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if alone:
            words += variables.get(alone[1], "").split()
        else:
            words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}",
                                lambda name: variables.get(name[1], ""), word))
    return words


def as_service(settings, argv):
    """argv run with the identity, umask, open-file limit and privileges the unit gives."""
    user = pwd.getpwnam(settings["User"])
    return ["prlimit", f"--nofile={settings['LimitNOFILE']}", "--",
            "setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
            "--no-new-privs", "--inh-caps=-all", "--bounding-set=-all",
            "sh", "-c", 'umask "$0" && exec "$@"', settings.get("UMask", "0022"), *argv]


SERVICE_ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "LANG": "C.UTF-8"}


def state_directory(settings, name):
    """Makes /var/lib/NAME as StateDirectory= does: the unit's user owns it, with its mode."""
    user = pwd.getpwnam(settings["User"])
    folder = Path("/var/lib") / name
    folder.mkdir(exist_ok=True)
    os.chown(folder, user.pw_uid, user.pw_gid)
    folder.chmod(int(settings.get("StateDirectoryMode", "0755"), 8))
    return folder


def credentials_directory(settings, sources):
    """Makes the unit's credentials as LoadCredential= and SetCredential= do: in a folder of
    their own under /run (which the unit's user can pass through, unlike pytest's folders),
    each file the unit's user's alone, read-only, the loaded file's bytes or else the set
    value. `sources` names a test's own file in place of the unit's for some of them."""
    user = pwd.getpwnam(settings["User"])
    folder = Path(tempfile.mkdtemp(prefix="checksum-registry-credentials-", dir="/run"))
    stand_ins = dict(line.split(":", 1) for line in settings["SetCredential"])
    for line in settings["LoadCredential"]:
        name, source = line.split(":", 1)
        credential = folder / name
        source = Path(sources.get(name, source))
        credential.write_bytes(source.read_bytes() if source.exists()
                               else stand_ins[name].encode().decode("unicode_escape").encode())
        credential.chmod(0o400)
        os.chown(credential, user.pw_uid, user.pw_gid)
    folder.chmod(0o500)
    os.chown(folder, user.pw_uid, user.pw_gid)
    return str(folder)


@contextlib.contextmanager
def unit_process(tmp_path, options=None, sources=None):
    """checksum-registry.service's ExecStart, started as the unit would start it, with the
    options file's variables changed as `options` says and credentials from `sources`
    (credentials_directory); yields (settings, state, process, log) once it says it listens
    or has ended, and stops it afterwards."""
    settings = service_settings(UNIT)
    state = state_directory(settings, settings["StateDirectory"])
    credentials = credentials_directory(settings, sources or {})
    variables = unit_environment(settings, credentials) | (options or {})
    variables["CREDENTIALS_DIRECTORY"] = credentials
    argv = expand(settings["ExecStart"], variables)
    assert argv[0] == REGISTRY
    log = tmp_path / "service.log"
    with open(log, "wb") as output:
        process = subprocess.Popen(as_service(settings, argv), cwd=settings["WorkingDirectory"],
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                   env=SERVICE_ENV | variables)
    try:
        wait_until(lambda: process.poll() is not None
                   or "nasłuchuję na 127.0.0.1:8080" in log.read_text(),
                   "the service's start line", START_LIMIT)
        yield settings, state, process, log
    finally:
        stopped = stop_process(process)
        shutil.rmtree(credentials)
        if not stopped:
            pytest.fail(f"the service did not stop within {STOP_LIMIT} s of SIGTERM")


@pytest.fixture
def service(tmp_path):
    """The unit's command as installed, listening."""
    with unit_process(tmp_path) as (settings, state, process, log):
        if process.poll() is not None:
            pytest.fail(f"the service ended with {process.returncode}:\n{log.read_text()}")
        yield settings, state, log
    assert process.returncode == 0, log.read_text()


def test_the_unit_registers_through_nginx_and_the_backup_unit_copies(service, pki, start,
                                                                      tmp_path):
    settings, state, log = service
    start(Nginx(tmp_path / "nginx", PORT, 8080, pki.server, example=EXAMPLES / "nginx.conf"))
    message = reply(submit(pki, tmp_path)).decode()
    match = OK.match(message)
    assert match, message
    # nginx's address, believed from the options file's TRUSTED_PROXIES.
    assert f" 127.0.0.1 200 {CHECKSUM[:16]}" in log.read_text()

    user = pwd.getpwnam(settings["User"])
    database = state / "registry.sqlite"
    for path, mode in [(state, 0o700), (database, 0o600)]:
        info = path.stat()
        assert (info.st_uid, stat.S_IMODE(info.st_mode)) == (user.pw_uid, mode), path

    registered = datetime.datetime.strptime(match[1], "%Y-%m-%d %H:%M:%S")
    run = run_registry(["verify", "--db", str(database), "--deadline",
                        registered.strftime("%Y-%m-%dT%H:%M:%SZ"),
                        str(tmp_path / "rozwiązanie.cpp")])
    assert run.returncode == 0, run.stdout + run.stderr

    # The example backup unit's command, as its user, into the folder its comment names.
    backup = service_settings(EXAMPLES / "checksum-registry-backup.service")
    argv = expand(backup["ExecStart"], {})
    copy = Path(argv[-1])
    copy.parent.mkdir(parents=True, exist_ok=True)
    os.chown(copy.parent, user.pw_uid, user.pw_gid)
    copy.parent.chmod(0o700)
    run = subprocess.run(as_service(backup | {"LimitNOFILE": "1024"}, argv),
                         capture_output=True, timeout=60, env=SERVICE_ENV)
    assert run.returncode == 0, run.stdout + run.stderr
    with sqlite3.connect(f"file:{copy}?mode=ro", uri=True) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        assert db.execute("SELECT checksum FROM https_registrations").fetchall() == [(CHECKSUM,)]


@pytest.fixture
def password_database():
    """A primary with its synchronous standby where the role checksum_registry logs in with
    its password alone, over TCP on loopback since the unit allows no UNIX sockets: (the URI,
    which names no password; the password; the primary; the database's name)."""
    pair = Pair.create()
    try:
        primary = pair.primary
        name = pair.create_database()
        password = secrets.token_hex(16)
        primary.query(f"CREATE ROLE checksum_registry LOGIN PASSWORD '{password}'")
        primary.query("CREATE SCHEMA checksum_registry AUTHORIZATION checksum_registry", name)
        with open(primary.data / "pg_hba.conf", "a") as hba:
            hba.write("host all checksum_registry 127.0.0.1/32 scram-sha-256\n")
        primary.query("ALTER SYSTEM SET listen_addresses = '127.0.0.1'")
        primary.stop()
        primary.start()
        wait_for(lambda: primary.value("SELECT count(*) FROM pg_stat_replication"
                                       " WHERE sync_state = 'sync'") != "0",
                 "the standby to be synchronous again")
        yield (f"postgresql://checksum_registry@127.0.0.1:{primary.port}/{name}", password,
               primary, name)
    finally:
        pair.remove()


@pytest.mark.parametrize("password_file", [True, False], ids=["credential", "no-credential"])
def test_the_unit_logs_in_to_postgresql_with_its_credential(password_file, password_database,
                                                           tmp_path):
    """DATABASE in the options file names the database; the password reaches libpq only as
    the credential pgpass, and without it the service can't log in."""
    uri, password, primary, name = password_database
    sources = {}
    if password_file:
        sources["pgpass"] = tmp_path / "pgpass"
        sources["pgpass"].write_text(f"127.0.0.1:*:{name}:checksum_registry:{password}\n")
    with unit_process(tmp_path, {"DATABASE": uri}, sources) as (_, _, process, log):
        if not password_file:
            assert process.returncode == 1, log.read_text()
            assert "no password supplied" in log.read_text(), log.read_text()
            return
        assert process.poll() is None, log.read_text()
        status, _, body = http_request(8080, "POST", "/api/v1/checksum",
                                       body=f"sha256={CHECKSUM}",
                                       headers={"Content-Type": FORM})
        assert status == 200, body
    assert process.returncode == 0, log.read_text()
    assert primary.value("SELECT checksum FROM checksum_registry.https_registrations",
                         name) == CHECKSUM
