"""The registry's two database engines as pytest fixtures: `database` gives what `--db` takes,
a SQLite file's path or a fresh PostgreSQL database's URI, so that one test runs on both.

Under ctest one pair of PostgreSQL servers, started by the fixture test before the files,
serves every file (CHECKSUM_REGISTRY_POSTGRES names its description); a run by hand starts a
pair of its own for the session."""

import os

import pytest

from support.postgres import DESCRIPTION_VARIABLE, Pair, load_description

ENGINES = ("sqlite", "postgresql")


@pytest.fixture(scope="session")
def postgres_pair():
    """The shared pair: a primary with a synchronous standby. Tests must not stop, kill or
    promote it; those that do make their own (private_postgres_pair)."""
    description = os.environ.get(DESCRIPTION_VARIABLE)
    if description:
        yield load_description(description)
        return
    pair = Pair.create()
    try:
        yield pair
    finally:
        pair.remove()


@pytest.fixture
def private_postgres_pair():
    """A pair of the test's own, to kill, promote and stop; removed afterwards."""
    pair = Pair.create()
    try:
        yield pair
    finally:
        pair.remove()


@pytest.fixture(params=ENGINES)
def database(request, tmp_path):
    """`--db` for a new registry: a path in the test's folder, or the URI of a new database
    on the shared pair's primary."""
    if request.param == "sqlite":
        return str(tmp_path / "registry.sqlite")
    pair = request.getfixturevalue("postgres_pair")
    return pair.database_uri(pair.create_database())


def is_postgres(db):
    return str(db).startswith("postgresql://")
