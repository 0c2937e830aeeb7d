"""The macOS branches of the scripts, run here on Linux with the macOS commands they call
(uname, brew, codesign, ditto, xcrun) faked by small shell scripts that log their arguments,
and the macOS workflow read and linted: what can be checked without a Mac."""

import re
import shutil
import subprocess
import tarfile
from pathlib import Path

import pytest
import yaml

from support.workflows import check_step_commands

ROOT = Path(__file__).parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "macos.yml"
SIGN = ROOT / "scripts" / "macos-sign.sh"

FAKES = {
    "uname": 'if [ "$1" = -m ]; then echo "${MACHINE:-arm64}"; else echo Darwin; fi',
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
    top = folder / "checksum-submit-1.0.0-macos-universal"
    (top / "bin").mkdir(parents=True)
    (top / "bin" / "checksum-submit").write_bytes(b"\xcf\xfa\xed\xfe binary")
    (top / "share").mkdir()
    tarball = folder / "checksum-submit-1.0.0-macos-universal.tar.gz"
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
                "checksum-submit-1.0.0-macos-universal",
                "checksum-submit-1.0.0-macos-universal/bin",
                "checksum-submit-1.0.0-macos-universal/bin/checksum-submit",
                "checksum-submit-1.0.0-macos-universal/share"]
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


@pytest.mark.parametrize("machine", ["arm64", "x86_64"])
def test_install_packages_takes_the_brewfile_on_apple_silicon_only(mac, machine):
    """Homebrew is tier 3 on Intel: a formula without an Intel bottle is built from source,
    so an Intel Mac takes nothing from it."""
    env, log = mac
    fakes = Path(env["PATH"].split(":")[0])
    (fakes / "cmake").write_text("#!/bin/sh\n")
    (fakes / "cmake").chmod(0o755)
    result = run([ROOT / "scripts" / "install-packages.sh", "cmake"], {**env, "MACHINE": machine})
    assert result.returncode == 0, result.stderr
    brewfile = ROOT / "scripts" / "Brewfile"
    if machine == "arm64":
        assert log() == [f"brew bundle check --file={brewfile}",
                         f"brew bundle install --file={brewfile}"]
    else:
        assert log() == []
        assert result.stdout.startswith("Intel Mac: nothing from Homebrew")


def workflow():
    return yaml.safe_load(WORKFLOW.read_text())


def test_workflow_runs_both_slices_on_apple_silicon_and_one_on_intel():
    entries = {entry["os"]: entry["slices"] for job in workflow()["jobs"].values()
               for entry in job["strategy"]["matrix"]["include"]}
    assert entries == {"macos-15": "arm64 x86_64", "macos-15-intel": "x86_64"}


# What a fake lipo and otool report for the binary: its slices, and for each its minos and
# the libraries it links.
SYSTEM_LIBRARIES = ["/usr/lib/libz.1.dylib", "/usr/lib/libc++.1.dylib",
                    "/usr/lib/libSystem.B.dylib"]


def fake_binary_tools(fakes, slices):
    """lipo and otool that describe a binary of `slices` ({arch: (minos, libraries)})."""
    lines = ['case "$1 $2 $3" in']
    for arch, (minos, libraries) in slices.items():
        build = (f"Load command 9\\n      cmd LC_BUILD_VERSION\\n  cmdsize 32\\n platform 1\\n"
                 f"    minos {minos}\\n      sdk 15.2")
        links = "\\n".join(f"\\t{library} (compatibility version 1.0.0)"
                             for library in libraries)
        lines += [f'  "-arch {arch} -l") printf "Load command 8\\n      cmd LC_UUID\\n'
                  f'Load command 10\\n      cmd LC_VERSION_MIN_MACOSX\\n  version 10.9\\n'
                  f'{build}\\n" ;;',
                  f'  "-arch {arch} -L") printf "$4:\\n{links}\\n" ;;']
    lines += ['  *) exit 1 ;;', 'esac']
    (fakes / "otool").write_text("#!/usr/bin/env bash\n" + "\n".join(lines) + "\n")
    (fakes / "lipo").write_text(f"#!/usr/bin/env bash\necho '{' '.join(slices)}'\n")
    for name in ("otool", "lipo"):
        (fakes / name).chmod(0o755)


@pytest.mark.parametrize("slices, error", [
    pytest.param({"x86_64": ("11.0", SYSTEM_LIBRARIES), "arm64": ("11.0", SYSTEM_LIBRARIES)},
                 None, id="universal"),
    pytest.param({"x86_64": ("11.0", SYSTEM_LIBRARIES)},
                 'is built for "x86_64", not for x86_64 and arm64', id="x86_64-only"),
    pytest.param({"x86_64": ("11.0", SYSTEM_LIBRARIES), "arm64": ("14.0", SYSTEM_LIBRARIES)},
                 "the arm64 slice claims macOS 14.0, not 11.0", id="arm64-for-a-newer-macos"),
    pytest.param({"x86_64": ("11.0", SYSTEM_LIBRARIES + ["/opt/homebrew/lib/libqrencode.4.dylib"]),
                  "arm64": ("11.0", SYSTEM_LIBRARIES)},
                 "the x86_64 slice links /opt/homebrew/lib/libqrencode.4.dylib, which is not "
                 "the system's", id="homebrew-library"),
])
def test_macos_check_binary(mac, tmp_path, slices, error):
    env, _ = mac
    fake_binary_tools(Path(env["PATH"].split(":")[0]), slices)
    binary = tmp_path / "checksum-submit"
    binary.write_bytes(b"\xca\xfe\xba\xbe")
    result = run([ROOT / "scripts" / "macos-check-binary.sh", binary], env)
    if error is None:
        assert result.returncode == 0, result.stdout + result.stderr
        assert result.stdout.splitlines() == [
            "checksum-submit: lipo -archs: x86_64 arm64",
            f"x86_64: minos 11.0; links {' '.join(SYSTEM_LIBRARIES)}",
            f"arm64: minos 11.0; links {' '.join(SYSTEM_LIBRARIES)}"]
    else:
        assert result.returncode == 1
        assert error in result.stderr


def test_release_on_macos_needs_xcode_command_line_tools(mac):
    env, _ = mac
    fakes = Path(env["PATH"].split(":")[0])
    (fakes / "xcrun").write_text("#!/usr/bin/env bash\nexit 1\n")
    result = run([ROOT / "scripts" / "release.sh", "--url", "https://h.test/x", "--sms",
                  "+48123456789"], env)
    assert result.returncode == 1
    assert "needs Xcode's command-line tools (xcode-select --install)" in result.stderr


# What bash 3.2, macOS's /bin/bash, lacks of newer releases: each pattern and what it is.
BASH_4_ONLY = {
    r"\bdeclare -[a-zA-Z]*A": "associative arrays",
    r"\b(mapfile|readarray|coproc)\b": "mapfile, readarray, coproc",
    r"\$\{[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(,,?|\^\^?)": "case conversion",
    r";;&|;&": "case fall-through",
    r"&>>|\|&": "&>> and |&",
    r"\[\[ -v ": "[[ -v",
    r"\blocal -n\b|\bdeclare -n\b": "namerefs",
    r"\$\{[A-Za-z_][A-Za-z0-9_]*\[-[0-9]+\]\}": "negative array indices",
    r"\bshopt -s (globstar|lastpipe)": "globstar, lastpipe",
    r"\$EPOCH(SECONDS|REALTIME)": "EPOCHSECONDS",
}
MACOS_SCRIPTS = ["install-packages.sh", "macos-check-binary.sh", "macos-sign.sh",
                 "packages.sh", "release-build.sh", "release.sh", "run.sh", "test.sh"]


def test_scripts_that_run_on_macos_keep_to_bash_3_2():
    texts = {name: (ROOT / "scripts" / name).read_text() for name in MACOS_SCRIPTS}
    texts.update({f"macos.yml: {step.get('name')}": step["run"]
                  for job in workflow()["jobs"].values() for step in job["steps"]
                  if "run" in step})
    found = [f"{name}: {what}: {line.strip()}"
             for name, text in texts.items() for line in text.splitlines()
             if not line.lstrip().startswith("#")
             for pattern, what in BASH_4_ONLY.items() if re.search(pattern, line)]
    assert found == []


def test_workflow_commands_pass_shellcheck_and_name_existing_scripts(tmp_path):
    check_step_commands(workflow(), tmp_path)



# Where scripts/lint-workflows.sh keeps the source archives that the macOS build downloads
# (a build's CHECKSUM_SUBMIT_DOWNLOAD_DIR).
DOWNLOADS = ROOT / "build" / "downloads"


def pinned_archive(recipe, variable):
    """The source archive that cmake/`recipe`FromSource.cmake pins (its
    CHECKSUM_SUBMIT_`variable`_ settings): kept in DOWNLOADS, else fetched there."""
    text = (ROOT / "cmake" / f"{recipe}FromSource.cmake").read_text()
    prefix = f"CHECKSUM_SUBMIT_{variable}"
    version = re.search(rf"set\({prefix}_VERSION (\S+)\)", text)[1]
    url = re.search(rf'set\({prefix}_URL\s+"([^"]+)"', text)[1]
    url = url.replace(f"${{{prefix}_VERSION}}", version)
    archive = DOWNLOADS / url.rsplit("/", 1)[1]
    if not archive.exists():
        fetched = subprocess.run(["curl", "-fsSL", "--max-time", "60", "-o", str(archive),
                                  "--create-dirs", url], capture_output=True, text=True,
                                 timeout=90)
        if fetched.returncode != 0:
            archive.unlink(missing_ok=True)
            pytest.skip(f"{archive.name} is neither in {DOWNLOADS} nor to be had from {url} "
                        f"here ({fetched.stderr.strip()}); scripts/lint-workflows.sh fetches it")
    return archive


def configure_recipe(tmp_path, recipe, call, options, env):
    """A project that includes cmake/`recipe`FromSource.cmake and makes the `call`, configured
    in tmp_path/build with `options`; its build folder."""
    project = tmp_path / "project"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(
        f"cmake_minimum_required(VERSION 3.25)\nproject({recipe.lower()}_as_on_macos NONE)\n"
        f"include({ROOT}/cmake/{recipe}FromSource.cmake)\n{call}\n")
    build = tmp_path / "build"
    result = run(["cmake", "-S", project, "-B", build] + options, env)
    assert result.returncode == 0, result.stdout + result.stderr
    return build


# clang as Apple's clang 17 compiles C: since clang 15 -pedantic brings -Wstrict-prototypes.
# Each compile that had it is logged.
APPLE_CLANG = """#!/bin/bash
arguments=()
for argument in "$@"; do
  arguments+=("$argument")
  if [ "$argument" = -pedantic ]; then
    arguments+=(-Wstrict-prototypes)
    echo "${@: -1}" >>"$LOG"
  fi
done
exec clang "${arguments[@]}"
"""


def test_scdoc_builds_as_the_macos_release_builds_it(tmp_path):
    """cmake/ScdocFromSource.cmake's build of scdoc, with clang taking -pedantic as clang 15
    and newer do: scdoc's Makefile adds -Werror, and its str_create() has no prototype."""
    if shutil.which("clang") is None:
        pytest.skip("no clang here to build scdoc with")
    downloads = pinned_archive("Scdoc", "SCDOC").parent
    compiler = tmp_path / "cc"
    compiler.write_text(APPLE_CLANG)
    compiler.chmod(0o755)
    log = tmp_path / "compiles"
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LOG": str(log)}
    build = configure_recipe(
        tmp_path, "Scdoc", 'checksum_submit_scdoc_from_source(program target)\n'
        'file(WRITE ${CMAKE_BINARY_DIR}/program "${program}")',
        [f"-DCHECKSUM_SUBMIT_C_COMPILER={compiler}",
         f"-DCHECKSUM_SUBMIT_DOWNLOAD_DIR={downloads}"], env)
    result = run(["cmake", "--build", build, "--target", "checksum_submit_scdoc_build"], env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "src/string.c" in log.read_text()
    # The page it makes is Debian's scdoc's, of the same release.
    source = (ROOT / "doc" / "checksum-registry.1.scd").read_text()
    env["SOURCE_DATE_EPOCH"] = "1648425600"
    page = run([(build / "program").read_text()], env, input=source)
    assert page.returncode == 0, page.stderr
    assert '.TH "checksum-registry" "1" "2022-03-28"' in page.stdout
    if shutil.which("scdoc"):
        assert page.stdout == run(["scdoc"], env, input=source).stdout


def test_every_check_of_a_step_fails_with_a_line_that_says_what_it_checked():
    """A bare `grep -q` that fails ends the step with no word of what was looked for."""
    silent = [f"{step['name']}: {line.strip()}"
              for job in workflow()["jobs"].values() for step in job["steps"] if "run" in step
              for line in step["run"].replace("\\\n", " ").splitlines()
              if re.match(r"\s*(grep -q|cmp|\[ )", line) and "|| fail " not in line]
    assert silent == []


def test_googletest_of_the_macs_is_the_one_the_libcxx_build_compiles(tmp_path):
    """The Macs build GoogleTest from its archive; the libc++ build here compiles Debian's
    sources of the same release, so the Macs' unit tests meet no untried GoogleTest."""
    debian = Path("/usr/src/googletest/googletest")
    if not debian.is_dir():
        pytest.skip("no Debian googletest sources (/usr/src/googletest) to compare with")
    downloads = pinned_archive("Googletest", "GTEST").parent
    build = configure_recipe(
        tmp_path, "Googletest", 'checksum_submit_gtest_from_source(source)\n'
        'file(WRITE ${CMAKE_BINARY_DIR}/source "${source}")',
        [f"-DCHECKSUM_SUBMIT_DOWNLOAD_DIR={downloads}"], {"PATH": "/usr/bin:/bin"})
    source = Path((build / "source").read_text()) / "googletest"
    for folder in ("include", "src"):
        compared = subprocess.run(["diff", "-r", str(source / folder), str(debian / folder)],
                                  capture_output=True, text=True, timeout=60)
        assert compared.returncode == 0, compared.stdout
