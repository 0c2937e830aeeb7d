"""The libcurl flavours the tool may load, and which of them a test run leaves visible."""

import os
import subprocess

# The OpenSSL flavour, tried first, and Debian's GnuTLS flavour, tried next.
OPENSSL_NAME = "libcurl.so.4"
GNUTLS_NAME = "libcurl-gnutls.so.4"

# With CHECKSUM_SUBMIT_TEST_LIBCURL=gnutls the online tests hide the OpenSSL flavour, so the
# tool falls back to the GnuTLS one. The variable is the test harness's, not the tool's.
FLAVOUR = os.environ.get("CHECKSUM_SUBMIT_TEST_LIBCURL", "openssl")

# Objects of the network stack that a run must not map before it sends anything.
NETWORK_LIBRARIES = ("libcurl", "libnghttp2", "libssl", "libgnutls")


def loader_path(name):
    """The file that the dynamic loader opens for `name`, symbolic links resolved."""
    listing = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True,
                             check=True, timeout=10).stdout
    for line in listing.splitlines():
        line = line.strip()
        if line.startswith(name + " "):
            return os.path.realpath(line.rpartition("=> ")[2])
    raise LookupError(f"{name} is not installed")


def hidden_for(flavour):
    """The files to hide so that the tool loads `flavour` ("openssl" or "gnutls")."""
    return [loader_path(OPENSSL_NAME)] if flavour == "gnutls" else []


def mapped_objects(pid):
    """The paths of the files mapped into process `pid`."""
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
