"""The macOS branches of the scripts, run here on Linux with the macOS commands they call
(uname, brew, codesign, ditto, xcrun) faked by small shell scripts that log their arguments,
and the macOS workflow read and linted: what can be checked without a Mac."""

import shutil
import subprocess
import tarfile
from pathlib import Path

import pytest
import yaml

ROOT = Path(__file__).parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "macos.yml"
SIGN = ROOT / "scripts" / "macos-sign.sh"

FAKES = {
    "uname": 'echo Darwin',
    "brew": 'echo "brew $*" >>"$LOG"; [ "$1 $2" != "bundle check" ]',
    "codesign": 'echo "codesign $*" >>"$LOG"',
    "ditto": 'echo "ditto $*" >>"$LOG"; : >"${@: -1}"',
    "xcrun": 'echo "xcrun $*" >>"$LOG"; echo "  status: ${NOTARY_STATUS:-Accepted}"',
}


@pytest.fixture
def mac(tmp_path):
    """An environment whose PATH puts the fake macOS commands first; `log()` reads what they
    were called with."""
    fakes = tmp_path / "fakes"
    fakes.mkdir()
    for name, body in FAKES.items():
        (fakes / name).write_text(f"#!/usr/bin/env bash\n{body}\n")
        (fakes / name).chmod(0o755)
    log = tmp_path / "log"
    env = {"PATH": f"{fakes}:/usr/bin:/bin", "LOG": str(log), "LANG": "C.UTF-8"}

    def read_log():
        return log.read_text().splitlines() if log.exists() else []

    return env, read_log


def release_tarball(folder):
    """A tarball laid out as CPack makes the macOS one."""
    top = folder / "checksum-submit-1.0.0-macos-x86_64"
    (top / "bin").mkdir(parents=True)
    (top / "bin" / "checksum-submit").write_bytes(b"\xcf\xfa\xed\xfe binary")
    (top / "share").mkdir()
    tarball = folder / "checksum-submit-1.0.0-macos-x86_64.tar.gz"
    with tarfile.open(tarball, "w:gz") as archive:
        archive.add(top, arcname=top.name)
    shutil.rmtree(top)
    return tarball


def run(argv, env, **kwargs):
    return subprocess.run([str(a) for a in argv], env=env, capture_output=True, text=True,
                          timeout=60, **kwargs)


# Each case: the options, the commands expected in order (their first words and the options
# that matter), and a part of what the script says.
@pytest.mark.parametrize("options, calls, says", [
    pytest.param([], [], "is unsigned (no --sign)", id="unsigned"),
    pytest.param(["--sign", "Developer ID Application: ZPX (TEAM123456)"],
                 ["codesign --force --options runtime --timestamp --sign Developer ID "
                  "Application: ZPX (TEAM123456) ",
                  "codesign --verify --strict"],
                 "Signed but not notarized", id="signed"),
    pytest.param(["--sign", "ZPX", "--notary-profile", "zpx-notary"],
                 ["codesign --force --options runtime --timestamp --sign ZPX ",
                  "codesign --verify --strict", "ditto -c -k --keepParent ",
                  "xcrun notarytool submit ", ],
                 "now holds the signed binary", id="signed-and-notarized"),
])
def test_macos_sign(mac, tmp_path, options, calls, says):
    env, log = mac
    tarball = release_tarball(tmp_path)
    before = tarball.read_bytes()
    result = run([SIGN, tarball] + options, env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert says in result.stdout
    called = log()
    assert len(called) == len(calls), called
    for line, start in zip(called, calls):
        assert line.startswith(start), (line, start)
    if "--notary-profile" in options:
        assert "--keychain-profile zpx-notary --wait" in called[-1]
    # Signed: written anew, the same layout; unsigned: untouched.
    if options:
        with tarfile.open(tarball) as archive:
            assert sorted(archive.getnames()) == [
                "checksum-submit-1.0.0-macos-x86_64",
                "checksum-submit-1.0.0-macos-x86_64/bin",
                "checksum-submit-1.0.0-macos-x86_64/bin/checksum-submit",
                "checksum-submit-1.0.0-macos-x86_64/share"]
        assert "bin/checksum-submit" in called[0]
    else:
        assert tarball.read_bytes() == before


@pytest.mark.parametrize("options, env, message", [
    pytest.param(["--notary-profile", "p"], {}, "--notary-profile needs --sign",
                 id="notarize-unsigned"),
    pytest.param(["--sign", "ZPX", "--notary-profile", "p"], {"NOTARY_STATUS": "Invalid"},
                 "notarization was not accepted", id="notary-refuses"),
])
def test_macos_sign_failures(mac, tmp_path, options, env, message):
    base, _ = mac
    tarball = release_tarball(tmp_path)
    result = run([SIGN, tarball] + options, {**base, **env})
    assert result.returncode != 0
    assert message in result.stderr


def test_release_refuses_signing_options_off_macos(tmp_path):
    result = run([ROOT / "scripts" / "release.sh", "--url", "https://h.test/x", "--sms",
                  "+48123456789", "--sign", "ZPX"], {"PATH": "/usr/bin:/bin"})
    assert result.returncode == 2
    assert "--sign and --notary-profile are for the macOS release" in result.stderr


def test_install_packages_takes_the_brewfile_on_macos(mac):
    env, log = mac
    result = run([ROOT / "scripts" / "install-packages.sh", "cmake"], env)
    assert result.returncode == 0, result.stderr
    brewfile = ROOT / "scripts" / "Brewfile"
    assert log() == [f"brew bundle check --file={brewfile}",
                     f"brew bundle install --file={brewfile}"]


def workflow():
    return yaml.safe_load(WORKFLOW.read_text())


def test_workflow_runs_on_hosted_images_that_exist():
    jobs = workflow()["jobs"]
    labels = {os_name for job in jobs.values()
              for os_name in job.get("strategy", {}).get("matrix", {}).get("os", [])}
    # The last Intel image, and an Apple-silicon one that builds the same x86-64 release.
    assert labels == {"macos-15-intel", "macos-15"}


def test_workflow_commands_pass_shellcheck_and_name_existing_scripts(tmp_path):
    for name, job in workflow()["jobs"].items():
        for number, step in enumerate(job["steps"]):
            if "run" not in step:
                continue
            script = tmp_path / f"{name}-{number}.sh"
            script.write_text("#!/bin/bash\nset -eo pipefail\n" + step["run"])
            checked = subprocess.run(["shellcheck", "-s", "bash", str(script)],
                                     capture_output=True, text=True, timeout=60)
            assert checked.returncode == 0, f"{step.get('name')}:\n{checked.stdout}"
            for word in step["run"].split():
                if word.startswith("scripts/"):
                    assert (ROOT / word).exists(), word

